// For tests only: HEIF photos made at test time. libvips' own writer makes
// the plain ones (HEVC or AV1, 8 or 10 bits, an ICC profile when the image
// carries one); libheif's encoder the ones libvips cannot write: a picture
// with transform boxes, one described by colour codes (nclx) instead of a
// profile, a file of several pictures whose primary is not the first; and,
// laid out here from libheif's coded tiles, a grid picture.
#pragma once

#include "support/testutil.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::testing {

// A width × height RGB picture of four flat quarters, so that where each
// quarter ends up survives lossy coding and its 4:2:0 colour: red top left,
// green top right, blue bottom left, white bottom right.
inline vips::VImage quarters_image(int width, int height) {
  vips::VImage xy = vips::VImage::xyz(width, height);
  vips::VImage right = xy[0] >= width / 2;
  vips::VImage bottom = xy[1] >= height / 2;
  auto colour = [](double r, double g, double b) { return std::vector<double>{r, g, b}; };
  vips::VImage top_row = right.ifthenelse(colour(0, 255, 0), colour(255, 0, 0));
  vips::VImage bottom_row = right.ifthenelse(colour(255, 255, 255), colour(0, 0, 255));
  return bottom.ifthenelse(bottom_row, top_row)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

const std::vector<double> RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, WHITE{255, 255, 255};

// One picture of a file written by write_heif_pictures().
struct HeifPicture {
  // 8-bit RGB, even sides.
  vips::VImage image;
  // The EXIF orientation (1 to 8) the file's transform boxes turn the
  // stored picture by: 6 stores it so that the decoder turns it 90° clockwise.
  int orientation = 1;
  // Whether the picture is described by colour codes (an nclx box).
  bool nclx = false;
};

// Writes `pictures` as one HEVC-coded file with libheif's encoder, the one at
// `primary` made the primary picture. Fails the test when libheif refuses.
inline void write_heif_pictures(const std::filesystem::path& file, const std::vector<HeifPicture>& pictures,
                                std::size_t primary = 0) {
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  heif_encoder* raw_encoder = nullptr;
  heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder);
  ASSERT_EQ(error.code, heif_error_Ok) << error.message;
  std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(raw_encoder, heif_encoder_release);
  heif_encoder_set_lossy_quality(encoder.get(), 95);
  std::vector<heif_image_handle*> handles;
  for (const HeifPicture& picture : pictures) {
    const int width = picture.image.width(), height = picture.image.height();
    heif_image* raw_image = nullptr;
    error = heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw_image);
    ASSERT_EQ(error.code, heif_error_Ok) << error.message;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, heif_image_release);
    error = heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8);
    ASSERT_EQ(error.code, heif_error_Ok) << error.message;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    vips::VImage pixels = picture.image.copy_memory();
    const auto* data = static_cast<const std::uint8_t*>(pixels.data());
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) std::copy(data + y * row, data + (y + 1) * row, plane + y * stride);
    if (picture.nclx) {
      heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
      heif_image_set_nclx_color_profile(image.get(), nclx);
      heif_nclx_color_profile_free(nclx);
    }
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                    heif_encoding_options_free);
    options->image_orientation = static_cast<heif_orientation>(picture.orientation);
    // Else libheif leaves out an nclx box that says only the defaults.
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    heif_image_handle* handle = nullptr;
    error = heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle);
    ASSERT_EQ(error.code, heif_error_Ok) << error.message;
    handles.push_back(handle);
  }
  error = heif_context_set_primary_image(context.get(), handles.at(primary));
  for (heif_image_handle* handle : handles) heif_image_handle_release(handle);
  ASSERT_EQ(error.code, heif_error_Ok) << error.message;
  error = heif_context_write_to_file(context.get(), file.c_str());
  ASSERT_EQ(error.code, heif_error_Ok) << error.message;
}

// Reading and laying out the boxes of a HEIF file, as far as the grid needs.
namespace heif_boxes {

// The big-endian number of `size` bytes at `at`.
inline std::uint32_t be(std::string_view bytes, std::size_t at, int size) {
  if (at + size > bytes.size()) throw std::runtime_error("a box runs past its parent");
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// `v` as a big-endian number of `size` bytes.
inline std::string be_bytes(std::uint32_t v, int size) {
  std::string out(size, '\0');
  for (int i = size - 1; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xFF);
  return out;
}

// A box of `type` around `body`; a full box when `version_and_flags` is given.
inline std::string box(std::string_view type, const std::string& body, const std::string& version_and_flags = "") {
  const std::string inner = version_and_flags + body;
  return be_bytes(static_cast<std::uint32_t>(8 + inner.size()), 4) + std::string(type) + inner;
}

inline const std::string FULL_0 = std::string(4, '\0');

struct Box {
  std::string type;
  // The whole box, header included, and where its content starts in it.
  std::string_view whole;
  std::size_t content = 8;
  std::string_view body() const { return whole.substr(content); }
};

// The boxes laid one after the other in `bytes` (32-bit sizes only, as
// libheif writes a small file).
inline std::vector<Box> children(std::string_view bytes) {
  std::vector<Box> boxes;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::uint32_t size = be(bytes, at, 4);
    if (size < 8 || at + size > bytes.size()) throw std::runtime_error("a box of a bad size");
    boxes.push_back({std::string(bytes.substr(at + 4, 4)), bytes.substr(at, size)});
    at += size;
  }
  return boxes;
}

inline Box child(std::string_view bytes, std::string_view type) {
  for (const Box& b : children(bytes)) {
    if (b.type == type) return b;
  }
  throw std::runtime_error("no " + std::string(type) + " box");
}

}  // namespace heif_boxes

// Writes a grid picture: `tiles` (rows of tiles of 64 × 64, each row as
// long) coded one by one with libheif's encoder, then laid out anew as the hidden
// tiles of one 'grid' item, the primary picture, of `width` × `height` (at
// most the tiles' whole size, which the decoder crops to). libheif 1.15
// cannot write a grid itself.
inline void write_heif_grid(const std::filesystem::path& file, const std::vector<std::vector<vips::VImage>>& tiles,
                            int width, int height) {
  using namespace heif_boxes;
  const std::filesystem::path coded = file.string() + ".tiles.heic";
  std::vector<HeifPicture> pictures;
  for (const auto& row : tiles) {
    for (const vips::VImage& tile : row) pictures.push_back({tile});
  }
  write_heif_pictures(coded, pictures);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string bytes = read_text(coded);
  std::filesystem::remove(coded);

  const Box meta = child(bytes, "meta");
  const std::string_view meta_body = meta.body().substr(4);
  // The coded pictures in order, their data (one extent each, as libheif
  // writes them) and their properties.
  std::vector<std::uint32_t> ids;
  for (const Box& entry : children(child(meta_body, "iinf").body().substr(4 + 2))) {
    // A picture whose sides are not the coder's blocks would come wrapped
    // in a grid item of its own that crops it.
    if (entry.body().substr(8, 4) != "hvc1") throw std::runtime_error("grid tiles must be 64 pixels square");
    ids.push_back(be(entry.body(), 4, 2));
  }
  std::map<std::uint32_t, std::string> data;
  {
    const std::string_view iloc = child(meta_body, "iloc").body();
    const int version = static_cast<std::uint8_t>(iloc[0]);
    const int offset_size = static_cast<std::uint8_t>(iloc[4]) >> 4, length_size = iloc[4] & 0xF;
    const int base_size = static_cast<std::uint8_t>(iloc[5]) >> 4, index_size = version >= 1 ? iloc[5] & 0xF : 0;
    const int id_size = version < 2 ? 2 : 4;
    std::size_t at = 6;
    const std::uint32_t items = be(iloc, at, id_size);
    at += id_size;
    for (std::uint32_t i = 0; i < items; ++i) {
      const std::uint32_t id = be(iloc, at, id_size);
      at += id_size + (version >= 1 ? 2 : 0) + 2;
      const std::uint32_t base = base_size ? be(iloc, at, base_size) : 0;
      at += base_size;
      const std::uint32_t extents = be(iloc, at, 2);
      at += 2;
      for (std::uint32_t e = 0; e < extents; ++e) {
        at += index_size;
        const std::uint32_t offset = be(iloc, at, offset_size);
        const std::uint32_t length = be(iloc, at + offset_size, length_size);
        at += offset_size + length_size;
        data[id] += bytes.substr(base + offset, length);
      }
    }
  }
  const Box iprp = child(meta_body, "iprp");
  std::string properties;
  int property_count = 0;
  for (const Box& property : children(child(iprp.body(), "ipco").body())) {
    properties += std::string(property.whole);
    ++property_count;
  }
  // Each item's associations as written: index bytes with the essential bit.
  std::map<std::uint32_t, std::string> associations;
  {
    const std::string_view ipma = child(iprp.body(), "ipma").body();
    if (ipma[0] != 0 || (ipma[3] & 1) != 0) throw std::runtime_error("an ipma box of a kind not read here");
    std::size_t at = 8;
    for (std::uint32_t i = 0, n = be(ipma, 4, 4); i < n; ++i) {
      const std::uint32_t id = be(ipma, at, 2);
      const std::uint32_t count = be(ipma, at + 2, 1);
      associations[id] = std::string(ipma.substr(at + 3, count));
      at += 3 + count;
    }
  }

  const std::uint32_t grid_id = *std::max_element(ids.begin(), ids.end()) + 1;
  const std::string grid_data = std::string(1, '\0') + std::string(1, '\0') +
                                std::string(1, static_cast<char>(tiles.size() - 1)) +
                                std::string(1, static_cast<char>(tiles.front().size() - 1)) +
                                be_bytes(width, 2) + be_bytes(height, 2);
  const std::string grid_size = box("ispe", be_bytes(width, 4) + be_bytes(height, 4), FULL_0);
  auto item_entry = [](std::uint32_t id, std::string_view type, bool hidden) {
    return box("infe", be_bytes(id, 2) + be_bytes(0, 2) + std::string(type) + std::string(1, '\0'),
               std::string(1, '\2') + std::string(2, '\0') + std::string(1, hidden ? '\1' : '\0'));
  };
  std::string entries;
  std::string to_tiles;
  std::string associated;
  for (std::uint32_t id : ids) {
    entries += item_entry(id, "hvc1", true);
    to_tiles += be_bytes(id, 2);
    associated += be_bytes(id, 2) + be_bytes(associations[id].size(), 1) + associations[id];
  }
  entries += item_entry(grid_id, "grid", false);
  associated += be_bytes(grid_id, 2) + be_bytes(1, 1) + be_bytes(property_count + 1, 1);

  // The data's offsets depend on the length of 'meta', which does not
  // depend on them: laid out once with zeros, then with the real offsets.
  const std::string ftyp = box("ftyp", std::string("heic") + be_bytes(0, 4) + "mif1heic");
  auto layout_meta = [&](std::uint32_t data_start) {
    std::string locations = be_bytes(0x44, 1) + be_bytes(0, 1) + be_bytes(ids.size() + 1, 2);
    std::uint32_t offset = data_start;
    for (std::uint32_t id : ids) {
      locations += be_bytes(id, 2) + be_bytes(0, 2) + be_bytes(1, 2) + be_bytes(offset, 4) + be_bytes(data[id].size(), 4);
      offset += data[id].size();
    }
    locations += be_bytes(grid_id, 2) + be_bytes(0, 2) + be_bytes(1, 2) + be_bytes(offset, 4) +
                 be_bytes(grid_data.size(), 4);
    return box("meta",
               box("hdlr", be_bytes(0, 4) + "pict" + std::string(12, '\0') + std::string(1, '\0'), FULL_0) +
                   box("pitm", be_bytes(grid_id, 2), FULL_0) +
                   box("iinf", be_bytes(ids.size() + 1, 2) + entries, FULL_0) +
                   box("iref", box("dimg", be_bytes(grid_id, 2) + be_bytes(ids.size(), 2) + to_tiles), FULL_0) +
                   box("iprp", box("ipco", properties + grid_size) +
                                   box("ipma", be_bytes(ids.size() + 1, 4) + associated, FULL_0)) +
                   box("iloc", locations, FULL_0),
               FULL_0);
  };
  const std::size_t meta_size = layout_meta(0).size();
  std::string payload;
  for (std::uint32_t id : ids) payload += data[id];
  payload += grid_data;
  const std::string file_bytes = ftyp + layout_meta(static_cast<std::uint32_t>(ftyp.size() + meta_size + 8)) +
                                 box("mdat", payload);
  write_text(file, file_bytes);
}

}  // namespace vellora::testing

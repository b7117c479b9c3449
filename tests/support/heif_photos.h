// For tests only: HEIF photos made at test time. libvips' own writer makes
// the plain ones (HEVC or AV1, 8 or 10 bits, an ICC profile when the image
// carries one); libheif's encoder the ones libvips cannot write: a picture
// with transform boxes, one described by colour codes (nclx) instead of a
// profile, a file of several pictures whose primary is not the first.
#pragma once

#include "support/testutil.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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

}  // namespace vellora::testing

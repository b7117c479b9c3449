/*
 * Carries EXIF blocks and ICC profiles between JPEG and PNG files held in memory, without decoding
 * a pixel. The first bytes of a file decide which reader walks its segments or chunks; the result
 * is a set of blocks that the insert functions place right behind the start of a newly encoded
 * picture. EXIF is kept without JPEG's own header, so the same bytes fit both formats. A broken
 * file structure throws Error, while a damaged profile or optional chunk costs only a warning and
 * is not carried.
 */
#include "photo/embedded_metadata.h"

#include "util/errors.h"
#include "util/logging.h"
#include "util/utf8.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace vellora::photo {

namespace {

constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);
// The length is given because the constructor from a plain literal stops at the first zero byte
// and would keep 4 of these 6.
constexpr std::string_view EXIF_HEADER("Exif\0\0", 6);
constexpr std::string_view ICC_HEADER("ICC_PROFILE\0", 12);
// 65535 (largest segment length) - 2 (the length field) - 14 (header, index, count).
constexpr std::size_t ICC_PIECE = 65519;

// Big-endian read without a bounds check: the caller must have made sure that at + 1 is inside.
// The casts keep bytes from 0x80 up from turning negative. 01 2C gives 256 + 44 = 300.
std::uint32_t be16(std::string_view s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
}

std::uint32_t be32(std::string_view s, std::size_t at) { return (be16(s, at) << 16) | be16(s, at + 2); }

// Writes the low 16 bits and drops the rest, so a caller whose value may be larger has to check it
// first.
void put_be16(std::string& out, std::size_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void put_be32(std::string& out, std::size_t v) {
  put_be16(out, (v >> 16) & 0xFFFF);
  put_be16(out, v & 0xFFFF);
}

// The inner call with Z_NULL returns zlib's starting value for the checksum.
std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The messages name the photo, whose name may hold anything a file name can.
void warn(const std::string& message) { logging::get("entity.image_container")->warn(utf8::printable(message)); }

// Returns the whole inflated data or nothing. The raw size is not known beforehand, so the output
// grows by at most one buffer per round.
std::optional<std::string> inflate_all(std::string_view deflated) {
  z_stream stream{};
  if (::inflateInit(&stream) != Z_OK) return std::nullopt;
  // zlib declares the input pointer non-const, but inflate() only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = ::inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  ::inflateEnd(&stream);
  // Only a stream that reached its own end counts. One that is cut short has produced some output
  // by now, which is dropped.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string deflate_all(std::string_view raw) {
  // compressBound() is the worst case; compress2() then sets `size` to the bytes really used, and
  // the string is cut to that.
  uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (::compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw Error("cannot compress the ICC profile");
  }
  out.resize(size);
  return out;
}

// Walks the segments from behind the start marker to the first scan. The caller has already
// checked the file's first bytes.
EmbeddedMetadata read_jpeg(std::string_view f, const std::string& name) {
  EmbeddedMetadata meta;
  meta.format = FileFormat::Jpeg;
  // Keyed by piece number, so the pieces are joined in the right order even if the file holds them
  // in another. The views point into `f` and are copied only when joined.
  std::map<int, std::string_view> icc_pieces;
  int icc_count = -1;
  bool icc_broken = false;
  const std::size_t n = f.size();
  auto truncated = [&] { return Error(name + ": JPEG file ends before its end-of-image marker"); };

  std::size_t pos = 2;
  for (;;) {
    // Bytes between segments are tolerated the way decoders tolerate them.
    while (pos < n && static_cast<unsigned char>(f[pos]) != 0xFF) ++pos;
    while (pos < n && static_cast<unsigned char>(f[pos]) == 0xFF) ++pos;
    if (pos >= n) throw truncated();
    const unsigned char marker = static_cast<unsigned char>(f[pos++]);
    if (marker == 0xD9) break;
    // These markers stand alone without a length field. Reading one here would take the following
    // bytes for a length.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (pos + 2 > n) throw truncated();
    // The length counts its own two bytes: 16 means 14 bytes of payload and a step of 16. Below 2
    // the subtraction for the payload would wrap around.
    const std::size_t length = be16(f, pos);
    if (length < 2) throw Error(name + ": damaged JPEG segment length at offset " + std::to_string(pos));
    if (pos + length > n) throw truncated();
    const std::string_view payload = f.substr(pos + 2, length - 2);
    pos += length;

    // Other data also travels in 0xE1 segments, hence the check of the prefix. The first EXIF
    // block is kept and later ones are ignored.
    if (marker == 0xE1 && !meta.exif && payload.substr(0, 5) == EXIF_HEADER.substr(0, 5) && payload.size() >= 6) {
      meta.exif = std::string(payload.substr(6));
    } else if (marker == 0xE2 && payload.size() >= 14 && payload.substr(0, 12) == ICC_HEADER) {
      const int index = static_cast<unsigned char>(payload[12]);
      const int count = static_cast<unsigned char>(payload[13]);
      // Pieces that disagree on the count, or a number seen twice, spoil the whole profile, but
      // the walk goes on for the sake of the EXIF block.
      if ((icc_count >= 0 && count != icc_count) || icc_pieces.count(index)) icc_broken = true;
      icc_count = count;
      icc_pieces[index] = payload.substr(14);
    } else if (marker == 0xDA) {
      // The blocks carried sit in front of the first scan. What follows is
      // the decoder's to judge, damage included: a walk through it would
      // read garbled data as segment lengths and blame the file's end. A
      // file cut short has lost its end-of-image marker, which entropy-coded
      // data never holds.
      if (f.find("\xFF\xD9", pos) == std::string_view::npos) throw truncated();
      break;
    }
  }

  if (!icc_pieces.empty()) {
    // A matching count is not enough: pieces 1, 2 and 4 of 3 pass it, and the loop then finds that
    // 3 is missing.
    bool complete = !icc_broken && icc_count == static_cast<int>(icc_pieces.size());
    for (int i = 1; complete && i <= icc_count; ++i) complete = icc_pieces.count(i) == 1;
    if (complete) {
      std::string profile;
      for (const auto& [index, piece] : icc_pieces) profile.append(piece);
      meta.icc = std::move(profile);
    } else {
      warn(name + ": ICC profile segments are incomplete; the profile is not carried");
    }
  }
  return meta;
}

// Walks the chunks up to IEND. Each takes 12 bytes besides its data: length, type and checksum of
// 4 bytes each.
EmbeddedMetadata read_png(std::string_view f, const std::string& name) {
  EmbeddedMetadata meta;
  meta.format = FileFormat::Png;
  const std::size_t n = f.size();
  std::size_t pos = PNG_SIGNATURE.size();
  bool first = true;
  for (;;) {
    if (pos + 8 > n) throw Error(name + ": PNG file ends before its end chunk");
    const std::size_t length = be32(f, pos);
    const std::string_view type = f.substr(pos + 4, 4);
    // Must come before the data and the checksum are touched, since be32() does not check its
    // range. PNG limits a chunk's length to 0x7FFFFFFF.
    if (length > 0x7FFFFFFF || pos + 12 + length > n) throw Error(name + ": PNG file ends before its end chunk");
    if (first && type != "IHDR") throw Error(name + ": PNG file does not start with a header chunk");
    first = false;
    const std::string_view data = f.substr(pos + 8, length);
    // The checksum covers the type and the data but not the length field.
    if (crc_of(f.substr(pos + 4, 4 + length)) != be32(f, pos + 8 + length)) {
      const std::string where = "PNG chunk " + std::string(type) + " at offset " + std::to_string(pos);
      // An ancillary chunk (lower-case first letter) is not needed for the
      // picture, and decoders skip a damaged one: so does this reader, and it
      // carries nothing from it.
      if ((static_cast<unsigned char>(type[0]) & 0x20) == 0) throw Error(name + ": " + where + " fails its checksum");
      // Here bit 0x20 of the first letter is set, as in eXIf, where 'e' is 0x65. A damaged IHDR
      // has thrown above, since 'I' is 0x49. Nothing is stored, so a later intact chunk of the
      // same type can still be taken.
      warn(name + ": " + where + " fails its checksum; it is skipped");
      pos += 12 + length;
      continue;
    }
    pos += 12 + length;

    if (type == "IEND") break;
    if (type == "eXIf" && !meta.exif) {
      meta.exif = std::string(data);
    } else if (type == "iCCP" && !meta.png_iccp) {
      // The data is a name, a zero byte, a method byte and the compressed profile. With the name
      // "ICC profile" the zero is at 11, the method at 12 and the stream starts at 13.
      const std::size_t end_of_name = data.find('\0');
      std::optional<std::string> profile;
      if (end_of_name != std::string_view::npos && end_of_name + 2 <= data.size() && data[end_of_name + 1] == 0) {
        profile = inflate_all(data.substr(end_of_name + 2));
      }
      if (profile) {
        // Both forms are kept: the chunk as it stands for a PNG output, the inflated profile for a
        // JPEG one.
        meta.png_iccp = std::string(data);
        meta.icc = std::move(profile);
      } else {
        warn(name + ": ICC profile chunk is damaged; the profile is not carried");
      }
    }
  }
  return meta;
}

void append_png_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, data.size());
  const std::size_t typed_from = out.size();
  out.append(type);
  out.append(data);
  // Computed before anything more is appended, because growing `out` may move the bytes the view
  // points to.
  const std::uint32_t crc = crc_of(std::string_view(out).substr(typed_from));
  put_be32(out, crc);
}

}  // namespace

// On a file shorter than a signature, substr() gives a shorter view that does not match, so an
// empty file ends at the throw.
EmbeddedMetadata read_embedded_metadata(std::string_view file, const std::string& name) {
  if (file.size() >= 3 && file.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) return read_jpeg(file, name);
  if (file.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) return read_png(file, name);
  throw Error(name + ": not a JPEG or PNG image");
}

std::string jpeg_metadata_segments(const EmbeddedMetadata& metadata) {
  std::string out;
  if (metadata.exif) {
    // The 16-bit length field leaves at most 65535 - 2 - 6 = 65527 bytes for the block. It is
    // written as one segment, so a larger one is an error.
    const std::size_t length = 2 + EXIF_HEADER.size() + metadata.exif->size();
    if (length > 0xFFFF) {
      throw Error("EXIF block of " + std::to_string(metadata.exif->size()) + " bytes does not fit in a JPEG segment");
    }
    out.append("\xFF\xE1", 2);
    put_be16(out, length);
    out.append(EXIF_HEADER);
    out.append(*metadata.exif);
  }
  if (metadata.icc && !metadata.icc->empty()) {
    const std::string_view profile(*metadata.icc);
    // Rounds up: a profile of 65520 bytes needs 2 pieces, one of 65519 bytes and one of 1. The
    // count is stored in a single byte, hence the limit of 255.
    const std::size_t count = (profile.size() + ICC_PIECE - 1) / ICC_PIECE;
    if (count > 255) throw Error("ICC profile of " + std::to_string(profile.size()) + " bytes is too long for JPEG");
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view piece = profile.substr(i * ICC_PIECE, ICC_PIECE);
      out.append("\xFF\xE2", 2);
      put_be16(out, 2 + ICC_HEADER.size() + 2 + piece.size());
      out.append(ICC_HEADER);
      // Pieces are numbered from 1, as read_jpeg() expects when it checks that they are complete.
      out.push_back(static_cast<char>(i + 1));
      out.push_back(static_cast<char>(count));
      out.append(piece);
    }
  }
  return out;
}

// Puts the segments directly behind the two-byte start marker. Nothing is removed: blocks already
// in `encoded` stay and follow the new ones.
std::string insert_jpeg_metadata(std::string_view encoded, const EmbeddedMetadata& metadata) {
  if (encoded.substr(0, 2) != std::string_view("\xFF\xD8", 2)) throw Error("encoded output is not a JPEG");
  const std::string segments = jpeg_metadata_segments(metadata);
  std::string out;
  out.reserve(encoded.size() + segments.size());
  out.append(encoded.substr(0, 2));
  out.append(segments);
  out.append(encoded.substr(2));
  return out;
}

std::string insert_png_metadata(std::string_view encoded, const EmbeddedMetadata& metadata) {
  // 33 bytes are the signature (8) and a header chunk with its 13 bytes of data (25).
  if (encoded.substr(0, PNG_SIGNATURE.size()) != PNG_SIGNATURE || encoded.size() < 33 ||
      encoded.substr(12, 4) != "IHDR") {
    throw Error("encoded output is not a PNG");
  }
  // The header chunk's length is read from the bytes given; it must not
  // reach past them.
  const std::size_t after_header = PNG_SIGNATURE.size() + 12 + be32(encoded, 8);
  if (after_header > encoded.size()) throw Error("encoded output is not a PNG");
  std::string out;
  out.reserve(encoded.size() + 1024 + (metadata.exif ? metadata.exif->size() : 0) +
              (metadata.icc ? metadata.icc->size() : 0));
  out.append(encoded.substr(0, after_header));
  // The profile goes in front of the palette and the picture data, as PNG requires. A chunk read
  // from a PNG is reused unchanged, and only a bare profile is compressed anew.
  if (metadata.png_iccp) {
    append_png_chunk(out, "iCCP", *metadata.png_iccp);
  } else if (metadata.icc && !metadata.icc->empty()) {
    // The 13 bytes are the 11 of the name, the zero that ends it and the method byte 0.
    append_png_chunk(out, "iCCP", std::string("ICC profile\0\0", 13) + deflate_all(*metadata.icc));
  }
  if (metadata.exif) append_png_chunk(out, "eXIf", *metadata.exif);
  out.append(encoded.substr(after_header));
  return out;
}

// Expects the block without JPEG's "Exif" header, as the readers store it. Gives nothing when the
// tag is absent or the block ends too early. The number is returned as stored, so a caller must be
// ready for values outside 1 to 8.
std::optional<int> exif_orientation(std::string_view tiff) {
  if (tiff.size() < 8) return std::nullopt;
  const bool little = tiff.substr(0, 2) == "II";
  if (!little && tiff.substr(0, 2) != "MM") return std::nullopt;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    const auto b0 = static_cast<unsigned char>(tiff[at]);
    const auto b1 = static_cast<unsigned char>(tiff[at + 1]);
    return little ? (b1 << 8 | b0) : (b0 << 8 | b1);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? (u16(at + 2) << 16 | u16(at)) : (u16(at) << 16 | u16(at + 2));
  };
  const std::size_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return std::nullopt;
  const std::size_t entries = u16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each, behind a two-byte count: with the directory at 8, entry 1 starts
    // at 8 + 2 + 12 = 22. A SHORT sits in the first two bytes of the value field, at entry + 8, in
    // either byte order.
    const std::size_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > tiff.size()) return std::nullopt;
    // Tag 0x0112 is the orientation, a SHORT (type 3) held in the entry.
    if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) >= 1) return static_cast<int>(u16(entry + 8));
  }
  return std::nullopt;
}

// An ICC header is 128 bytes long, and anything shorter gives an empty text. The four characters
// keep their padding, so RGB comes back as "RGB " with a space.
std::string icc_colour_space(std::string_view profile) {
  if (profile.size() < 128) return "";
  return std::string(profile.substr(16, 4));
}

}  // namespace vellora::photo

// For tests only: EXIF blocks laid out by hand, byte by byte, in either byte
// order, so a test can say where every directory and value lies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellora::testing {

// TIFF field types used by the tests.
inline constexpr std::uint16_t TIFF_BYTE = 1;
inline constexpr std::uint16_t TIFF_ASCII = 2;
inline constexpr std::uint16_t TIFF_SHORT = 3;
inline constexpr std::uint16_t TIFF_LONG = 4;
inline constexpr std::uint16_t TIFF_RATIONAL = 5;
inline constexpr std::uint16_t TIFF_UNDEFINED = 7;

// A block of `size` bytes of `filler`, written at explicit offsets.
struct TiffBytes {
  TiffBytes(bool little_endian, std::size_t size, char filler = '\xA5') : little(little_endian), bytes(size, filler) {
    text(0, little ? "II" : "MM");
    u16(2, 42);
  }

  void u16(std::size_t at, std::uint16_t v) {
    const char low = static_cast<char>(v & 0xFF);
    const char high = static_cast<char>(v >> 8);
    bytes[at] = little ? low : high;
    bytes[at + 1] = little ? high : low;
  }
  void u32(std::size_t at, std::uint32_t v) {
    u16(at + (little ? 0 : 2), static_cast<std::uint16_t>(v & 0xFFFF));
    u16(at + (little ? 2 : 0), static_cast<std::uint16_t>(v >> 16));
  }
  void text(std::size_t at, std::string_view s) { bytes.replace(at, s.size(), s); }
  // A directory's entry count at `at`.
  void count(std::size_t at, std::uint16_t n) { u16(at, n); }
  // An entry whose value field holds `value` as a LONG: an offset, or a
  // value that fills the field (use u16()/text() at at + 8 for the others).
  void entry(std::size_t at, std::uint16_t tag, std::uint16_t type, std::uint32_t n, std::uint32_t value = 0) {
    u16(at, tag);
    u16(at + 2, type);
    u32(at + 4, n);
    u32(at + 8, value);
  }

  bool little;
  std::string bytes;
};

}  // namespace vellora::testing

#include "photo/exif_block.h"

#include "util/errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vellora::photo {

namespace {

constexpr std::string_view EXIF_HEADER("Exif\0\0", 6);
constexpr std::uint64_t TIFF_HEADER_SIZE = 8;
constexpr std::uint64_t ENTRY_SIZE = 12;

constexpr std::uint16_t ORIENTATION = 0x0112;
constexpr std::uint16_t THUMBNAIL_OFFSET = 0x0201;
constexpr std::uint16_t THUMBNAIL_LENGTH = 0x0202;
constexpr std::uint16_t EXIF_POINTER = 0x8769;
constexpr std::uint16_t GPS_POINTER = 0x8825;
constexpr std::uint16_t INTEROP_POINTER = 0xA005;

constexpr std::uint16_t SHORT = 3;
constexpr std::uint16_t LONG = 4;
constexpr std::uint16_t IFD = 13;

// Bytes per value of each TIFF type, BYTE (1) to IFD (13); 0 for no type.
std::uint64_t type_size(std::uint16_t type) {
  constexpr std::uint64_t SIZES[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(SIZES) ? SIZES[type] : 0;
}

// A span of the TIFF structure, [from, to), with what it is for messages.
struct Span {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string what;

  bool overlaps(const Span& other) const { return from < other.to && other.from < to; }
};

struct Entry {
  std::uint64_t at = 0;  // of the entry itself
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;  // the offset of a value longer than four bytes
};

struct Directory {
  std::string name;
  std::uint64_t at = 0;
  std::vector<Entry> entries;

  // Count, entries and the next-directory offset.
  Span span() const { return {at, at + 2 + ENTRY_SIZE * entries.size() + 4, name}; }
  std::uint64_t next_offset_at() const { return at + 2 + ENTRY_SIZE * entries.size(); }
  const Entry* find(std::uint16_t tag) const {
    for (const Entry& e : entries) {
      if (e.tag == tag) return &e;
    }
    return nullptr;
  }
};

std::string tag_name(std::uint16_t tag) { return fmt::format("0x{:04X}", tag); }

// The TIFF structure inside a block, read and written in its byte order;
// every access is checked against the end.
class Tiff {
public:
  explicit Tiff(std::string& block) : m_block(block) {
    if (std::string_view(block).substr(0, EXIF_HEADER.size()) == EXIF_HEADER) m_base = EXIF_HEADER.size();
    m_size = block.size() - m_base;
    if (m_size < TIFF_HEADER_SIZE) {
      throw Error(fmt::format("EXIF block of {} bytes is shorter than a TIFF header", block.size()));
    }
    const std::string_view order = std::string_view(block).substr(m_base, 2);
    if (order != "II" && order != "MM") throw Error("EXIF block does not start with a TIFF byte order (II or MM)");
    m_little = order == "II";
    if (u16(2) != 42) throw Error("EXIF block's TIFF header does not hold the number 42");
  }

  std::uint64_t size() const { return m_size; }

  std::uint16_t u16(std::uint64_t at) const {
    need(at, 2, "a value");
    const auto b0 = byte(at);
    const auto b1 = byte(at + 1);
    return static_cast<std::uint16_t>(m_little ? (b1 << 8 | b0) : (b0 << 8 | b1));
  }

  std::uint32_t u32(std::uint64_t at) const {
    const std::uint32_t first = u16(at);
    const std::uint32_t second = u16(at + 2);
    return m_little ? (second << 16 | first) : (first << 16 | second);
  }

  void put_u16(std::uint64_t at, std::uint16_t v) {
    need(at, 2, "a value");
    const char low = static_cast<char>(v & 0xFF);
    const char high = static_cast<char>(v >> 8);
    m_block[m_base + at] = m_little ? low : high;
    m_block[m_base + at + 1] = m_little ? high : low;
  }

  void zero(const Span& span) {
    need(span.from, span.to - span.from, span.what);
    std::fill_n(m_block.begin() + static_cast<std::ptrdiff_t>(m_base + span.from), span.to - span.from, '\0');
  }

  // Moves `length` bytes at `from` to `to`; both spans lie in the block.
  void move(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
    need(from, length, "moved bytes");
    need(to, length, "moved bytes");
    std::memmove(m_block.data() + m_base + to, m_block.data() + m_base + from, length);
  }

  // The directory at `offset`, whole: its count, entries and next offset.
  Directory directory(std::uint64_t offset, const std::string& name) const {
    if (offset < TIFF_HEADER_SIZE) {
      throw Error(fmt::format("{} at offset {} overlaps the TIFF header", name, offset));
    }
    if (offset + 2 > m_size) throw past_end(name, offset);
    Directory dir{name, offset, {}};
    const std::uint64_t count = u16(offset);
    if (offset + 2 + ENTRY_SIZE * count + 4 > m_size) throw past_end(name, offset);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = offset + 2 + ENTRY_SIZE * i;
      dir.entries.push_back({at, u16(at), u16(at + 2), u32(at + 4), u32(at + 8)});
    }
    return dir;
  }

  // Where an entry's values lie when they do not fit in the entry; nothing
  // when they do or the type is unknown.
  static std::optional<Span> out_of_line(const Entry& e, const std::string& owner) {
    const std::uint64_t length = type_size(e.type) * e.count;
    if (length <= 4) return std::nullopt;
    return Span{e.value, e.value + length, owner + " entry " + tag_name(e.tag) + "'s value"};
  }

  bool inside(const Span& span) const { return span.to <= m_size; }

  Error past_end(const std::string& what, std::uint64_t offset) const {
    return Error(fmt::format("{} at offset {} runs past the end of the {}-byte TIFF structure", what, offset, m_size));
  }

private:
  unsigned byte(std::uint64_t at) const { return static_cast<unsigned char>(m_block[m_base + at]); }

  void need(std::uint64_t at, std::uint64_t length, const std::string& what) const {
    if (at + length > m_size) throw past_end(what, at);
  }

  std::string& m_block;
  std::uint64_t m_base = 0;
  std::uint64_t m_size = 0;
  bool m_little = true;
};

// The directory `pointer` in `owner` leads to, when there is such an entry.
std::optional<Directory> linked(const Tiff& tiff, const Directory& owner, std::uint16_t pointer,
                                const std::string& name) {
  const Entry* e = owner.find(pointer);
  if (e == nullptr) return std::nullopt;
  return tiff.directory(e->value, name);
}

// What the bytes zeroed for the GPS data must leave alone: the header, the
// directories the block links besides the GPS IFD, and their values that lie
// in the block. A value that lies outside is no concern of this edit.
std::vector<Span> kept_spans(const Tiff& tiff, const Directory& ifd0) {
  std::vector<Directory> dirs{ifd0};
  if (auto exif = linked(tiff, ifd0, EXIF_POINTER, "Exif IFD")) {
    dirs.push_back(*exif);
    if (auto interop = linked(tiff, *exif, INTEROP_POINTER, "Interoperability IFD")) dirs.push_back(*interop);
  }
  if (const std::uint32_t next = tiff.u32(ifd0.next_offset_at()); next != 0) {
    dirs.push_back(tiff.directory(next, "IFD1"));
  }

  std::vector<Span> kept{{0, TIFF_HEADER_SIZE, "the TIFF header"}};
  for (const Directory& dir : dirs) {
    kept.push_back(dir.span());
    for (const Entry& e : dir.entries) {
      if (e.tag == GPS_POINTER) continue;
      if (auto value = Tiff::out_of_line(e, dir.name); value && tiff.inside(*value)) kept.push_back(*value);
    }
    const Entry* thumbnail = dir.find(THUMBNAIL_OFFSET);
    const Entry* length = dir.find(THUMBNAIL_LENGTH);
    if (thumbnail != nullptr && length != nullptr) {
      const Span picture{thumbnail->value, std::uint64_t{thumbnail->value} + length->value, "the thumbnail"};
      if (tiff.inside(picture)) kept.push_back(picture);
    }
  }
  return kept;
}

void refuse_overlap(const Span& zeroed, const std::vector<Span>& kept) {
  for (const Span& k : kept) {
    if (zeroed.overlaps(k)) {
      throw Error(fmt::format("{} at offset {} ({} bytes) overlaps {}", zeroed.what, zeroed.from,
                              zeroed.to - zeroed.from, k.what));
    }
  }
}

}  // namespace

bool set_orientation_normal(std::string& block) {
  Tiff tiff(block);
  const Directory ifd0 = tiff.directory(tiff.u32(4), "IFD0");
  const Entry* orientation = ifd0.find(ORIENTATION);
  if (orientation == nullptr) return false;
  if (orientation->type != SHORT || orientation->count != 1) {
    throw Error(fmt::format("IFD0's Orientation entry has type {} and count {}, not one SHORT", orientation->type,
                            orientation->count));
  }
  // A SHORT held in the entry sits in the first two bytes of its value field.
  tiff.put_u16(orientation->at + 8, 1);
  return true;
}

bool remove_gps(std::string& block) {
  // Worked on a copy, so a refusal found half way leaves the block whole.
  std::string edited = block;
  Tiff tiff(edited);
  const Directory ifd0 = tiff.directory(tiff.u32(4), "IFD0");

  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < ifd0.entries.size(); ++i) {
    if (ifd0.entries[i].tag != GPS_POINTER) continue;
    if (index) throw Error("IFD0 links two GPS IFDs");
    index = i;
  }
  if (!index) return false;
  const Entry& pointer = ifd0.entries[*index];
  if ((pointer.type != LONG && pointer.type != IFD) || pointer.count != 1) {
    throw Error(
        fmt::format("IFD0's GPS IFD pointer has type {} and count {}, not one LONG", pointer.type, pointer.count));
  }

  const Directory gps = tiff.directory(pointer.value, "GPS IFD");
  const std::vector<Span> kept = kept_spans(tiff, ifd0);
  std::vector<Span> zeroed{gps.span()};
  for (const Entry& e : gps.entries) {
    if (type_size(e.type) == 0) {
      throw Error(fmt::format("GPS IFD entry {} has type {}, which is no TIFF type", tag_name(e.tag), e.type));
    }
    if (auto value = Tiff::out_of_line(e, "GPS IFD")) {
      if (!tiff.inside(*value)) throw tiff.past_end(value->what, value->from);
      zeroed.push_back(*value);
    }
  }
  for (const Span& z : zeroed) refuse_overlap(z, kept);

  // The entries after the pointer and the next-IFD offset move up one entry,
  // which frees the directory's last 12 bytes.
  const std::uint64_t from = pointer.at + ENTRY_SIZE;
  const std::uint64_t end = ifd0.span().to;
  tiff.move(from, pointer.at, end - from);
  tiff.zero({end - ENTRY_SIZE, end, "the freed entry"});
  tiff.put_u16(ifd0.at, static_cast<std::uint16_t>(ifd0.entries.size() - 1));
  for (const Span& z : zeroed) tiff.zero(z);

  block = std::move(edited);
  return true;
}

}  // namespace vellora::photo

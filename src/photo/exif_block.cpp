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
constexpr std::uint16_t SUB_IFDS = 0x014A;
constexpr std::uint16_t XMP_PACKET = 0x02BC;
constexpr std::uint16_t MAKER_NOTE = 0x927C;

// A walk stops after this many directories, and a pointer entry is followed
// to at most this many of its offsets: enough for any camera's block, and a
// bound on what a crafted one costs.
constexpr std::size_t MOST_DIRECTORIES = 256;
constexpr std::uint32_t MOST_OFFSETS = 64;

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
  // Whether its count, every entry and its next offset lie in the block;
  // else `entries` holds those that do.
  bool whole = true;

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

  // The directory at `offset` as far as it lies in the structure, as a
  // lenient reader takes it: the entries that lie whole in the block, and
  // `whole` set when the count, every entry and the next offset do. Nothing
  // when not even its count lies in the block, or it starts in the header.
  std::optional<Directory> directory_in_part(std::uint64_t offset, const std::string& name) const {
    if (offset < TIFF_HEADER_SIZE || offset + 2 > m_size) return std::nullopt;
    Directory dir{name, offset, {}};
    const std::uint64_t count = u16(offset);
    const std::uint64_t fitting = std::min(count, (m_size - offset - 2) / ENTRY_SIZE);
    for (std::uint64_t i = 0; i < fitting; ++i) {
      const std::uint64_t at = offset + 2 + ENTRY_SIZE * i;
      dir.entries.push_back({at, u16(at), u16(at + 2), u32(at + 4), u32(at + 8)});
    }
    dir.whole = offset + 2 + ENTRY_SIZE * count + 4 <= m_size;
    return dir;
  }

  // The bytes of a span that lies in the structure.
  std::string bytes(const Span& span) const {
    need(span.from, span.to - span.from, span.what);
    return m_block.substr(m_base + span.from, span.to - span.from);
  }

  void put(std::uint64_t at, std::string_view bytes) {
    need(at, bytes.size(), "written bytes");
    m_block.replace(m_base + at, bytes.size(), bytes);
  }

  bool little_endian() const { return m_little; }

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

// The offsets a pointer entry holds: SHORT, LONG or IFD values, in the entry
// or where it points, as far as they lie in the block.
std::vector<std::uint64_t> offsets_in(const Tiff& tiff, const Entry& e) {
  if (e.type != SHORT && e.type != LONG && e.type != IFD) return {};
  const std::uint64_t size = type_size(e.type);
  const std::uint32_t count = std::min(e.count, MOST_OFFSETS);
  // Values of four bytes or less lie in the entry's value field.
  const std::uint64_t from = size * e.count <= 4 ? e.at + 8 : e.value;
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t i = 0; i < count && tiff.inside({from, from + size * (i + 1), ""}); ++i) {
    offsets.push_back(size == 2 ? tiff.u16(from + 2 * i) : tiff.u32(from + 4 * i));
  }
  return offsets;
}

// An entry's values, in the entry or where it points; nothing when they lie
// outside the block or the type is unknown.
std::optional<std::string> values_of(const Tiff& tiff, const Entry& e) {
  const std::uint64_t length = type_size(e.type) * e.count;
  if (length == 0) return std::nullopt;
  const Span span = length <= 4 ? Span{e.at + 8, e.at + 8 + length, "a value"} : Span{e.value, e.value + length, ""};
  if (!tiff.inside(span)) return std::nullopt;
  return tiff.bytes(span);
}

// Whether an XMP packet's text speaks of GPS data (exif:GPSLatitude and its
// kin), whatever its case.
bool mentions_gps(std::string_view packet) {
  for (std::size_t i = 0; i + 3 <= packet.size(); ++i) {
    if ((packet[i] | 0x20) == 'g' && (packet[i + 1] | 0x20) == 'p' && (packet[i + 2] | 0x20) == 's') return true;
  }
  return false;
}

// The offset of the first place in `note` that reads as a directory holding
// a GPS IFD pointer, in either byte order: a count of 1 to 1000 entries that
// lie in the note, each of a TIFF type, one of them tagged 0x8825. Maker
// notes are of each maker's own making, so every offset is tried; a run of
// entries is worked out once per place, not once per directory start.
std::optional<std::uint64_t> directory_with_gps_pointer(std::string_view note) {
  const std::size_t n = note.size();
  for (const bool little : {true, false}) {
    const auto u16 = [&](std::size_t at) {
      const unsigned b0 = static_cast<unsigned char>(note[at]);
      const unsigned b1 = static_cast<unsigned char>(note[at + 1]);
      return static_cast<std::uint16_t>(little ? (b1 << 8 | b0) : (b0 << 8 | b1));
    };
    // From each place on, how many entries in a row are of a TIFF type, and
    // how many of them come before the first GPS pointer among them.
    std::vector<std::uint32_t> typed(n + ENTRY_SIZE, 0);
    std::vector<std::uint32_t> before_gps(n + ENTRY_SIZE, UINT32_MAX);
    for (std::size_t at = n; at-- > 0;) {
      if (at + ENTRY_SIZE > n || type_size(u16(at + 2)) == 0) continue;
      typed[at] = typed[at + ENTRY_SIZE] + 1;
      before_gps[at] = u16(at) == GPS_POINTER ? 0
                       : before_gps[at + ENTRY_SIZE] == UINT32_MAX ? UINT32_MAX
                                                                   : before_gps[at + ENTRY_SIZE] + 1;
    }
    for (std::size_t at = 0; at + 2 + ENTRY_SIZE <= n; ++at) {
      const std::uint32_t count = u16(at);
      if (count == 0 || count > 1000 || typed[at + 2] < count) continue;
      if (before_gps[at + 2] < count) return at;
    }
  }
  return std::nullopt;
}

// Every directory of a block as a reader that shows its GPS data walks it,
// and each place where GPS data hangs from one.
struct Walk {
  // IFD0, the IFDs chained after it, the Exif and Interoperability IFDs and
  // the SubIFDs (with their chains), in the order met.
  std::vector<Directory> directories;
  // An entry that leads to GPS data: a GPS IFD pointer, or an XMP packet
  // that speaks of GPS.
  struct Link {
    std::size_t directory;
    Entry entry;
  };
  std::vector<Link> links;
  // The first directory that could not be read whole, as the failure that
  // says so.
  std::optional<Error> broken;
  // The first maker note that holds a directory with a GPS IFD pointer.
  std::optional<Error> hidden;
};

Walk walk(const Tiff& tiff, const Directory& ifd0) {
  Walk walked;
  struct Pending {
    std::uint64_t offset;
    std::string name;
    // IFD0's chain and a SubIFD's go on from their next-IFD offset.
    bool chained;
    int place;  // in its chain
  };
  std::vector<Pending> pending;
  std::vector<std::uint64_t> seen{ifd0.at};
  std::size_t sub_ifds = 0;
  const auto visit = [&](const Directory& dir, bool chained, int place) {
    const std::size_t index = walked.directories.size();
    walked.directories.push_back(dir);
    const auto follow = [&](std::uint64_t offset, std::string name, bool chain) {
      if (std::find(seen.begin(), seen.end(), offset) != seen.end()) return;
      seen.push_back(offset);
      pending.push_back({offset, std::move(name), chain, 0});
    };
    for (const Entry& e : dir.entries) {
      switch (e.tag) {
        case GPS_POINTER: walked.links.push_back({index, e}); break;
        case EXIF_POINTER:
          for (std::uint64_t offset : offsets_in(tiff, e)) follow(offset, "Exif IFD", false);
          break;
        case INTEROP_POINTER:
          for (std::uint64_t offset : offsets_in(tiff, e)) follow(offset, "Interoperability IFD", false);
          break;
        case SUB_IFDS:
          for (std::uint64_t offset : offsets_in(tiff, e)) {
            follow(offset, sub_ifds == 0 ? "SubIFD" : fmt::format("SubIFD{}", sub_ifds), true);
            ++sub_ifds;
          }
          break;
        case XMP_PACKET:
          if (auto packet = values_of(tiff, e); packet && mentions_gps(*packet)) walked.links.push_back({index, e});
          break;
        case MAKER_NOTE:
          if (auto note = values_of(tiff, e); note && !walked.hidden) {
            if (auto at = directory_with_gps_pointer(*note)) {
              walked.hidden = Error(fmt::format("{} entry {}'s value (the maker note) holds a directory with a GPS "
                                                "IFD pointer at offset {}",
                                                dir.name, tag_name(e.tag), *at));
            }
          }
          break;
        default: break;
      }
    }
    if (chained && dir.whole) {
      if (const std::uint32_t next = tiff.u32(dir.next_offset_at()); next != 0) {
        const std::string base = dir.name.starts_with("IFD") ? "IFD" : dir.name + " chain IFD";
        if (std::find(seen.begin(), seen.end(), next) == seen.end()) {
          seen.push_back(next);
          pending.push_back({next, base + std::to_string(place + 1), true, place + 1});
        }
      }
    }
  };

  visit(ifd0, true, 0);
  for (std::size_t i = 0; i < pending.size() && walked.directories.size() < MOST_DIRECTORIES; ++i) {
    const Pending p = pending[i];
    const std::optional<Directory> dir = tiff.directory_in_part(p.offset, p.name);
    if (!dir || !dir->whole) {
      if (!walked.broken) {
        walked.broken = p.offset < TIFF_HEADER_SIZE
                            ? Error(fmt::format("{} at offset {} overlaps the TIFF header", p.name, p.offset))
                            : tiff.past_end(p.name, p.offset);
      }
      if (!dir) continue;
    }
    visit(*dir, p.chained, p.place);
  }
  return walked;
}

// What zeroing the GPS data must leave alone: the header, every directory
// the walk met and the values of their entries that lie in the block (but
// those of the entries that go), and the thumbnails.
std::vector<Span> kept_spans(const Tiff& tiff, const Walk& walked) {
  std::vector<Span> kept{{0, TIFF_HEADER_SIZE, "the TIFF header"}};
  const auto goes = [&](const Entry& e) {
    return std::any_of(walked.links.begin(), walked.links.end(), [&](const Walk::Link& l) { return l.entry.at == e.at; });
  };
  for (const Directory& dir : walked.directories) {
    kept.push_back(dir.span());
    for (const Entry& e : dir.entries) {
      if (goes(e)) continue;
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
  const Walk walked = walk(tiff, tiff.directory(tiff.u32(4), "IFD0"));
  if (walked.links.empty() && !walked.hidden) return false;
  // A maker note is laid out as its maker likes; nothing in it is edited.
  if (walked.hidden) throw *walked.hidden;
  // The GPS IFDs, each once, and the bytes that go with them.
  std::vector<Span> zeroed;
  std::vector<std::uint64_t> gps_offsets;
  for (const Walk::Link& link : walked.links) {
    const Entry& e = link.entry;
    const std::string& owner = walked.directories[link.directory].name;
    if (e.tag == XMP_PACKET) {
      if (auto value = Tiff::out_of_line(e, owner)) zeroed.push_back(*value);
      continue;
    }
    if ((e.type != LONG && e.type != IFD) || e.count != 1) {
      throw Error(fmt::format("{}'s GPS IFD pointer has type {} and count {}, not one LONG", owner, e.type, e.count));
    }
    if (std::find(gps_offsets.begin(), gps_offsets.end(), e.value) == gps_offsets.end()) {
      gps_offsets.push_back(e.value);
    }
  }
  // A GPS IFD that links another one takes that one along.
  for (std::size_t i = 0; i < gps_offsets.size() && i < MOST_DIRECTORIES; ++i) {
    const Directory gps = tiff.directory(gps_offsets[i], "GPS IFD");
    zeroed.push_back(gps.span());
    for (const Entry& e : gps.entries) {
      if (type_size(e.type) == 0) {
        throw Error(fmt::format("GPS IFD entry {} has type {}, which is no TIFF type", tag_name(e.tag), e.type));
      }
      if (auto value = Tiff::out_of_line(e, "GPS IFD")) {
        if (!tiff.inside(*value)) throw tiff.past_end(value->what, value->from);
        zeroed.push_back(*value);
      }
      if (e.tag == GPS_POINTER && (e.type == LONG || e.type == IFD) && e.count == 1 &&
          std::find(gps_offsets.begin(), gps_offsets.end(), e.value) == gps_offsets.end()) {
        gps_offsets.push_back(e.value);
      }
    }
  }
  // A directory that cannot be read whole may hide a pointer, or lie where
  // the zeroed bytes go.
  if (walked.broken) throw *walked.broken;
  const std::vector<Span> kept = kept_spans(tiff, walked);
  for (const Span& z : zeroed) refuse_overlap(z, kept);

  // Each directory that loses entries is written anew where it stands: the
  // entries that stay, in their order, then the next-IFD offset, then zeroes
  // for the entries freed. Its bytes must be its own alone.
  std::vector<std::size_t> edited_dirs;
  for (const Walk::Link& link : walked.links) {
    if (std::find(edited_dirs.begin(), edited_dirs.end(), link.directory) == edited_dirs.end()) {
      edited_dirs.push_back(link.directory);
    }
  }
  for (const std::size_t index : edited_dirs) {
    const Directory& dir = walked.directories[index];
    const Span span = dir.span();
    for (const Span& k : kept) {
      if (k.from == span.from && k.to == span.to && k.what == span.what) continue;
      if (span.overlaps(k)) {
        throw Error(fmt::format("{} at offset {} ({} bytes) overlaps {}", dir.name, span.from, span.to - span.from,
                                k.what));
      }
    }
  }
  for (const std::size_t index : edited_dirs) {
    const Directory& dir = walked.directories[index];
    std::string entries;
    std::uint16_t count = 0;
    for (const Entry& e : dir.entries) {
      const bool goes = std::any_of(walked.links.begin(), walked.links.end(),
                                    [&](const Walk::Link& l) { return l.entry.at == e.at; });
      if (goes) continue;
      entries += tiff.bytes({e.at, e.at + ENTRY_SIZE, "an entry"});
      ++count;
    }
    entries += tiff.bytes({dir.next_offset_at(), dir.next_offset_at() + 4, "the next-IFD offset"});
    const Span span = dir.span();
    entries.resize(span.to - span.from - 2, '\0');
    tiff.put_u16(dir.at, count);
    tiff.put(dir.at + 2, entries);
  }
  for (const Span& z : zeroed) tiff.zero(z);

  block = std::move(edited);
  return true;
}

bool has_reachable_gps(const std::string& block) {
  std::string copy = block;
  const Tiff tiff(copy);
  const std::optional<Directory> ifd0 = tiff.directory_in_part(tiff.u32(4), "IFD0");
  if (!ifd0) return false;
  const Walk walked = walk(tiff, *ifd0);
  return !walked.links.empty();
}

}  // namespace vellora::photo

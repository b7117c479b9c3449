#include "photo/decoder_notices.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace vellora::photo {

struct detail::NoticeList {
  std::mutex mutex;
  std::vector<std::string> warnings;
};

namespace {

// The collections alive; a warning may arrive on any thread.
struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<detail::NoticeList>> alive;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool is_summary(std::string_view line) { return line.starts_with("read gave ") || line.starts_with("error in tile "); }

}  // namespace

bool is_damage_report(std::string_view warning) {
  // libjpeg's warnings about the data itself, and libpng's about the
  // compressed picture stream and its checksums. Other notices (an unknown
  // Adobe transform, an ignored profile) leave the pixels as meant.
  static constexpr std::array<std::string_view, 7> DAMAGE = {
      "Corrupt JPEG data",     "Premature end of JPEG file", "IDAT:",
      "CRC error",             "Not enough image data",      "Extra compressed data",
      "Too much image data",
  };
  return std::any_of(DAMAGE.begin(), DAMAGE.end(),
                     [&](std::string_view marker) { return warning.find(marker) != std::string_view::npos; });
}

bool is_information_notice(std::string_view warning) {
  return warning.find("ignoring nclx profile") != std::string_view::npos;
}

bool note_library_warning(std::string_view warning) {
  std::vector<std::shared_ptr<detail::NoticeList>> targets;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& weak : r.alive) {
      if (auto shared = weak.lock()) targets.push_back(std::move(shared));
    }
  }
  for (const auto& shared : targets) {
    std::lock_guard lock(shared->mutex);
    // A warning may carry libvips' whole error buffer, one message a line.
    std::size_t start = 0;
    while (start <= warning.size()) {
      std::size_t end = warning.find('\n', start);
      if (end == std::string_view::npos) end = warning.size();
      const std::string_view line = warning.substr(start, end - start);
      if (!line.empty() && !is_summary(line)) shared->warnings.emplace_back(line);
      start = end + 1;
    }
  }
  return !targets.empty();
}

DecoderNotices::DecoderNotices() : m_shared(std::make_shared<detail::NoticeList>()) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.alive.push_back(m_shared);
}

DecoderNotices::~DecoderNotices() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.alive, [&](const std::weak_ptr<detail::NoticeList>& weak) {
    const auto shared = weak.lock();
    return !shared || shared == m_shared;
  });
}

std::vector<std::string> DecoderNotices::warnings() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->warnings;
}

}  // namespace vellora::photo

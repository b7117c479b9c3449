// What the image library's decoders say about a photo while it is read.
//
// libvips hands its decoders' warnings (libjpeg's "Corrupt JPEG data: ...",
// libpng's "IDAT: ...") to the program's log handler, on whichever of its
// worker threads decoded, and often only when the read ends. The handler
// passes each warning to note_library_warning(); every DecoderNotices alive
// at that moment keeps a copy. So the notices of one photo are those
// collected between the start of its reading and the release of its images,
// and of any other photo read meanwhile: a warning does not say whose it is.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::photo {

namespace detail {
struct NoticeList;
}

// Whether a warning of the image library says that a photo's compressed data
// is damaged (the picture then holds what could be decoded), as opposed to a
// notice that is no damage, such as an ignored colour profile.
bool is_damage_report(std::string_view warning);

// Whether a warning of the image library is information only, which the
// program leaves out of every account: libvips' "ignoring nclx profile" for
// a HEIF picture described by colour codes rather than an ICC profile, which
// is then taken as sRGB, as any photo without a profile is.
bool is_information_notice(std::string_view warning);

// Hands a warning of the image library to every collection alive; true when
// one took it. Safe to call from any thread.
bool note_library_warning(std::string_view warning);

// Collects the image library's warnings from construction to destruction.
class DecoderNotices {
public:
  DecoderNotices();
  ~DecoderNotices();
  DecoderNotices(const DecoderNotices&) = delete;
  DecoderNotices& operator=(const DecoderNotices&) = delete;

  // The warnings collected so far, one per line of each, in arrival order;
  // libvips' own summary lines ("read gave 2 warnings") left out.
  std::vector<std::string> warnings() const;

private:
  std::shared_ptr<detail::NoticeList> m_shared;
};

}  // namespace vellora::photo

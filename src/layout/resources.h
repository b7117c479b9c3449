// The fonts and logos that the layouts draw with.
//
// Resources opens them from the paths and sizes the settings give: fonts
// anew at each call (the paths may change through the menu), logos once per
// make. The batch run's layouts share one Resources, owned through the
// layout registry, so a logo is decoded once per run whichever layout draws
// it. Safe to use from several threads at once.
#pragma once

#include "raster/font.h"

#include <vips/vips8>

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vellora::settings {
class Config;
}

namespace vellora::layout {

class Resources {
public:
  // Refers to the settings object, which outlives this.
  explicit Resources(const settings::Config& config);

  // base.font and base.bold_font at get_font_size() and get_bold_font_size();
  // throws vellora::Error naming the file when it is not a font.
  raster::Font get_font() const;
  raster::Font get_bold_font() const;
  // base.alternative_font and base.alternative_bold_font, at the same sizes.
  raster::Font get_alternative_font() const;
  raster::Font get_alternative_bold_font() const;

  // The logo for a camera make: cached per exact make text for as long as
  // this lives; otherwise the first logo.makes entry whose non-empty id
  // occurs in the make (case ignored), else logo.default.path. A logo that
  // cannot be decoded throws vellora::Error naming its file and is not
  // cached. The image is shared: draw copies of it. Two threads asking at
  // once for a make not yet cached decode its logo once.
  vips::VImage load_logo(const std::string& make);
  // Drops from the cache the logos decoded on thread `decoder`, so that the
  // next photo asking for one decodes it again, and hears its decoder.
  void forget_logos_decoded_on(std::thread::id decoder);

private:
  struct CachedLogo {
    vips::VImage image;
    std::thread::id decoder;
  };

  const settings::Config* m_config;
  // Held while a logo is looked up and, when new, decoded.
  std::mutex m_logos_mutex;
  std::map<std::string, CachedLogo> m_logos;
};

}  // namespace vellora::layout

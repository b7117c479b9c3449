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

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

  // The logo for a camera make: the first logo.makes entry whose non-empty
  // id occurs in the make (case ignored), else logo.default.path; for a bar
  // on a dark background (`on_dark_background`) that file's light twin
  // where one exists (logo_file_for()). Each exact make text keeps the
  // files chosen for it, decoded once, for as long as this lives. A logo
  // that cannot be decoded throws vellora::Error naming its file, and
  // nothing is kept. The image is shared: draw copies of it. Two threads
  // asking at once for a logo not yet decoded decode it once.
  vips::VImage load_logo(const std::string& make, bool on_dark_background = false);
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
  // The file read for a make text, on a light and on a dark background.
  std::map<std::pair<std::string, bool>, std::string> m_logo_files;
  // By make text and the file read, so that each make opens its file once
  // and a logo and its light twin are kept apart.
  std::map<std::pair<std::string, std::string>, CachedLogo> m_logos;
};

// The light twin of a logo file: "name_light.png" beside "name.png" (the
// mark added before the last extension, or at the end without one).
std::filesystem::path light_twin_of(const std::filesystem::path& logo);

// The file drawn for the logo file `logo`: on a dark background its light
// twin when that exists, else `logo` itself.
std::string logo_file_for(const std::string& logo, bool on_dark_background);

}  // namespace vellora::layout

#include "layout/resources.h"

#include "raster/library_errors.h"
#include "settings/config.h"
#include "util/errors.h"
#include "util/regular_file.h"

#include <fmt/format.h>

#include <algorithm>

namespace vellora::layout {

namespace {

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Resources::Resources(const settings::Config& config) : m_config(&config) {}

raster::Font Resources::get_font() const {
  return raster::Font::open(m_config->lookup().text(settings::keys::FONT), m_config->get_font_size());
}

raster::Font Resources::get_bold_font() const {
  return raster::Font::open(m_config->lookup().text(settings::keys::BOLD_FONT), m_config->get_bold_font_size());
}

raster::Font Resources::get_alternative_font() const {
  return raster::Font::open(m_config->lookup().text(settings::keys::ALTERNATIVE_FONT), m_config->get_font_size());
}

raster::Font Resources::get_alternative_bold_font() const {
  return raster::Font::open(m_config->lookup().text(settings::keys::ALTERNATIVE_BOLD_FONT),
                            m_config->get_bold_font_size());
}

vips::VImage Resources::load_logo(const std::string& make, bool on_dark_background) {
  // Held through the decoding, so that a second photo wanting the same new
  // logo waits for it rather than decoding it again.
  std::lock_guard lock(m_logos_mutex);
  const std::pair key{make, on_dark_background};
  std::string path;
  if (auto known = m_logo_files.find(key); known != m_logo_files.end()) {
    path = known->second;
  } else {
    const std::string wanted = lower_ascii(make);
    for (const settings::LogoMake& entry : m_config->get_logo_makes()) {
      if (entry.id.empty() || wanted.find(lower_ascii(entry.id)) == std::string::npos) continue;
      path = entry.path;
      break;
    }
    if (path.empty()) path = m_config->lookup().text(settings::keys::DEFAULT_LOGO_PATH);
    path = logo_file_for(path, on_dark_background);
  }
  if (auto cached = m_logos.find({make, path}); cached != m_logos.end()) {
    m_logo_files.emplace(key, path);
    return cached->second.image;
  }

  // libvips opens it by name: a FIFO would hold the run, a device never end.
  if (is_special_file(path)) throw Error(fmt::format("cannot open logo image {}: not a regular file", path));
  vips::VImage image;
  try {
    // Decoded now, so a broken file fails here and not in a later layout.
    image = vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM))
                .copy_memory();
  } catch (const vips::VError& e) {
    throw Error(fmt::format("cannot open logo image {}: {}", path, raster::library_message(e)));
  }
  m_logos.emplace(std::pair{make, path}, CachedLogo{image, std::this_thread::get_id()});
  m_logo_files.emplace(key, path);
  return image;
}

void Resources::forget_logos_decoded_on(std::thread::id decoder) {
  std::lock_guard lock(m_logos_mutex);
  std::erase_if(m_logos, [&](const auto& entry) { return entry.second.decoder == decoder; });
}

std::filesystem::path light_twin_of(const std::filesystem::path& logo) {
  std::filesystem::path twin = logo;
  twin.replace_filename(logo.stem().string() + "_light" + logo.extension().string());
  return twin;
}

std::string logo_file_for(const std::string& logo, bool on_dark_background) {
  if (!on_dark_background) return logo;
  std::filesystem::path twin = light_twin_of(logo);
  std::error_code ignored;
  // A twin that cannot be looked at counts as missing: the logo is drawn
  // as it is, as it would be without twins.
  return std::filesystem::is_regular_file(twin, ignored) ? twin.string() : logo;
}

}  // namespace vellora::layout

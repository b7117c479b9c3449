#include "app/init.h"

#include "layout/constants.h"
#include "menu/settings_menu.h"
#include "util/errors.h"
#include "util/logging.h"

#include <fmt/format.h>

namespace vellora::app {

namespace {

// The keys read while the program starts, so that a file lacking one stops
// the start instead of failing later in a layout or a menu.
void check_start_up_keys(settings::Config& config) {
  config.get_background_color();
  config.has_logo_enabled();
  config.is_logo_left();
  for (const auto* corner : {&config.get_left_top(), &config.get_left_bottom(), &config.get_right_top(),
                             &config.get_right_bottom()}) {
    corner->is_bold();
  }
  const settings::Value* makes = config.get_data().find_path("logo.makes");
  if (!makes->is_map()) throw Error(fmt::format("settings key 'logo.makes' must be a mapping, found {}", makes->kind_name()));
  for (const auto& entry : makes->as_map()) {
    for (const char* field : {"id", "path"}) {
      if (!entry.value.is_map() || entry.value.find(field) == nullptr) {
        throw Error(fmt::format("settings key 'logo.makes.{}.{}' is missing in config.yaml", entry.key, field));
      }
    }
  }
}

}  // namespace

Application start_up(const std::filesystem::path& working_dir) {
  // The exiftool location is fixed when the program loads; the layouts'
  // spacer and line images come next, then the log files.
  layout::image_constants();
  logging::open_log_files(working_dir / "logs");
  Application app;
  app.config = std::make_unique<settings::Config>(working_dir / "config.yaml");
  check_start_up_keys(*app.config);
  app.registry = std::make_unique<layout::LayoutRegistry>(*app.config);
  app.root_menu = std::make_unique<menu::Menu>("【Vellora】\n    当前设置");
  menu::build_settings_menu(*app.root_menu, *app.config);
  app.root_menu->set_parent(app.root_menu.get());
  return app;
}

}  // namespace vellora::app

#include "app/init.h"

#include "layout/constants.h"
#include "menu/settings_menu.h"
#include "util/logging.h"

namespace vellora::app {

Application start_up(const std::filesystem::path& working_dir, std::istream& in, std::ostream& out,
                     const StartOptions& options) {
  // The exiftool location is fixed when the program loads; the layouts'
  // spacer and line images come next, then the log files.
  layout::image_constants();
  logging::open_log_files(working_dir / LOG_FOLDER, options.logs);
  Application app;
  app.config = std::make_unique<settings::Config>(working_dir / SETTINGS_FILE);
  if (!options.overrides.is_null()) app.config->set_overrides(options.overrides);
  // Making the custom watermark layout reads its settings, and building the
  // menu reads the maker entries, so a file lacking one stops the start here
  // rather than failing later in a photo or a menu.
  app.registry = std::make_unique<layout::LayoutRegistry>(*app.config);
  app.root_menu = std::make_unique<menu::Menu>("【Vellora】\n    当前设置");
  menu::build_settings_menu(*app.root_menu, *app.config, *app.registry, in, out);
  app.root_menu->set_parent(app.root_menu.get());
  return app;
}

}  // namespace vellora::app

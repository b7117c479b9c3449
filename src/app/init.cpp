#include "app/init.h"

#include "lang/messages.h"
#include "layout/constants.h"
#include "menu/element_items.h"
#include "menu/settings_menu.h"
#include "util/logging.h"

namespace vellora::app {

void hand_over_choices(settings::Config& config, const layout::LayoutRegistry& registry) {
  std::vector<std::string> layouts;
  for (const layout::LayoutItem& item : registry.layout_items()) layouts.push_back(item.value);
  config.set_choices(settings::keys::LAYOUT_TYPE, std::move(layouts));
  std::vector<std::string> elements;
  for (const menu::ElementItem& item : menu::ITEM_LIST) elements.emplace_back(item.value);
  config.set_choices(settings::keys::ELEMENT_NAME, std::move(elements));
  config.set_choices(settings::keys::LANGUAGE,
                     std::vector<std::string>(std::begin(lang::LANGUAGE_CODES), std::end(lang::LANGUAGE_CODES)));
}

Application start_up(const std::filesystem::path& working_dir, std::istream& in, std::ostream& out,
                     const StartOptions& options) {
  // The exiftool location is fixed when the program loads; the layouts'
  // spacer and line images come next, then the log files.
  layout::image_constants();
  logging::open_log_files(working_dir / LOG_FOLDER, options.logs);
  Application app;
  app.config = std::make_unique<settings::Config>(working_dir / SETTINGS_FILE);
  if (!options.overrides.is_null()) app.config->set_overrides(options.overrides);
  // The registry knows the layout ids the check needs. Every value is
  // checked before anything is drawn, so that a bad one stops a command
  // rather than failing each photo.
  app.registry = std::make_unique<layout::LayoutRegistry>(*app.config);
  hand_over_choices(*app.config, *app.registry);
  if (options.check_every_key) app.config->check();
  // The settings' language, overrides included; a code that is none keeps
  // the language chosen before (the menus show the value to choose anew).
  try {
    if (const auto language = lang::language_named(app.config->get_language())) lang::use_language(*language);
  } catch (const std::exception&) {
    // Not a text at all: the same.
  }
  app.root_menu = std::make_unique<menu::Menu>(lang::tr("【Vellora】\n    当前设置"));
  menu::build_settings_menu(*app.root_menu, *app.config, *app.registry, in, out);
  app.root_menu->set_parent(app.root_menu.get());
  return app;
}

}  // namespace vellora::app

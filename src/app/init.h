// Start-up wiring: logging, the settings object, the layout registry and the
// menu tree.
#pragma once

#include "layout/registry.h"
#include "menu/menu.h"
#include "settings/config.h"
#include "util/logging.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace vellora::app {

// The settings file and the log folder of a working directory.
inline constexpr const char* SETTINGS_FILE = "config.yaml";
inline constexpr const char* LOG_FOLDER = "logs";

struct Application {
  std::unique_ptr<settings::Config> config;
  std::unique_ptr<layout::LayoutRegistry> registry;
  std::unique_ptr<menu::Menu> root_menu;
};

// Runs the start-up steps in order inside `working_dir`: the layouts' fixed
// images, the log files (emptied), the settings from "config.yaml" with the
// overrides over them, the layout registry, the choices handed over
// (hand_over_choices), every key of the settings checked when the options
// ask for it (settings::Config::check), the settings menu with the root as its own
// parent. The menu actions and the custom-text prompt talk through `in` and
// `out`. Throws vellora::Error on the first failure, naming the settings key
// when one is missing or unusable. Nothing is logged for it.
// How a start differs from the menus' own.
struct StartOptions {
  // The menus empty the logs; a command appends to them.
  logging::LogStart logs = logging::LogStart::Emptied;
  // Values over the settings file for this run (Config::set_overrides),
  // put in place before anything is built from the settings; null for none.
  settings::Value overrides;
  // A command checks every key before it reads a photo and stops on a bad
  // value. The menus start with it, so that the value can be seen and
  // chosen anew there; their run checks the settings before it starts.
  bool check_every_key = false;
};

// Hands the choices that the layers above the settings own to `config`:
// the registry's layout ids for layout.type, the element catalogue's keys
// for each corner's name.
void hand_over_choices(settings::Config& config, const layout::LayoutRegistry& registry);

Application start_up(const std::filesystem::path& working_dir, std::istream& in = std::cin,
                     std::ostream& out = std::cout, const StartOptions& options = {});

}  // namespace vellora::app

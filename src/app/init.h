// Start-up wiring: logging, the settings object and the menu tree.
#pragma once

#include "layout/registry.h"
#include "menu/menu.h"
#include "settings/config.h"

#include <filesystem>
#include <memory>

namespace vellora::app {

struct Application {
  std::unique_ptr<settings::Config> config;
  std::unique_ptr<layout::LayoutRegistry> registry;
  std::unique_ptr<menu::Menu> root_menu;
};

// Runs the start-up steps in order inside `working_dir`: the layouts' fixed
// images, the log files (emptied), the settings from "config.yaml", the
// layout registry, the menu tree with the root as its own parent.
// Throws vellora::Error on the first failure; nothing is logged for it.
Application start_up(const std::filesystem::path& working_dir);

}  // namespace vellora::app

// Builds the settings entries of the root menu over the shared Config.
#pragma once

#include "menu/menu.h"
#include "settings/config.h"

namespace vellora::menu {

// Adds the root's entries, in the order the user sees them numbered: the
// logo switch and the further settings with their four switches.
void build_settings_menu(Menu& root, settings::Config& config);

}  // namespace vellora::menu

// Builds the settings menu: the concrete tree the user walks in the console.
//
// The root gets nine entries, numbered in this order: 布局 (the layouts of the
// registry), logo (on/off), the four corners 左上角, 左下角, 右上角, 右下角
// (the sixteen element kinds each), 【新功能】制作视频 (the slideshow),
// the default logo (one item per maker entry under logo.makes) and 更多设置
// (four on/off submenus, never showing a current choice). Every submenu reads
// its current value from the settings tree of `config` at each display, and
// every item's action is an operation of `config`, apart from the slideshow.
#pragma once

#include "layout/registry.h"
#include "menu/menu.h"
#include "settings/config.h"

#include <iosfwd>
#include <string>

namespace vellora::menu {

// Adds the nine entries and their subtrees to `root`. The layout items are
// the registry's rows and the maker items the entries logo.makes holds now;
// neither list changes later. `in` and `out` are the console of the actions
// that talk to the user themselves (the slideshow and the custom-text
// prompt of set_custom()). Throws vellora::Error naming the key
// when logo.makes is not a mapping or an entry lacks a text `id` or `path`.
void build_settings_menu(Menu& root, settings::Config& config, const layout::LayoutRegistry& registry, std::istream& in,
                         std::ostream& out);

// Sets the corner's name to "Custom" and stores one line read from `in` as
// its value, after showing the value kept so far on `out`. Throws
// vellora::InputEnded at end of input, with the name already set.
void set_custom(settings::Config& config, const std::string& location, std::istream& in, std::ostream& out);

}  // namespace vellora::menu

#include "menu/settings_menu.h"

#include "photo/elements.h"
#include "util/errors.h"
#include "video/gen_video.h"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>

namespace vellora::menu {

namespace {

using settings::Config;
using settings::MapEntry;

std::shared_ptr<SubMenu> submenu_over(const std::string& label, Config& config, const std::string& key_path) {
  auto submenu = std::make_shared<SubMenu>(label);
  submenu->set_value_getter(config, key_path_getter(key_path));
  submenu->set_compare_method(equal_values);
  return submenu;
}

void add_item(MenuComponent& parent, const std::string& label, Value value, std::function<void()> action) {
  auto item = std::make_shared<MenuItem>(label);
  item->value = std::move(value);
  item->set_procedure(std::move(action));
  parent.add(std::move(item));
}

// A submenu with "启用" (true) and "不启用" (false) over a boolean key path.
std::shared_ptr<SubMenu> switch_menu(const std::string& label, Config& config, const std::string& key_path,
                                     void (Config::*enable)(), void (Config::*disable)()) {
  auto submenu = submenu_over(label, config, key_path);
  Config* c = &config;
  add_item(*submenu, "启用", Value(true), [c, enable] { (c->*enable)(); });
  add_item(*submenu, "不启用", Value(false), [c, disable] { (c->*disable)(); });
  return submenu;
}

// The text field `field` of the maker entry `entry`, required.
const std::string& maker_text(const MapEntry& entry, const char* field) {
  const std::string path = fmt::format("logo.makes.{}.{}", entry.key, field);
  const Value* v = entry.value.find(field);
  if (v == nullptr) throw Error(fmt::format("settings key '{}' is missing", path));
  if (!v->is_text()) throw Error(fmt::format("settings key '{}' must be a text, found {}", path, v->description()));
  return v->as_text();
}

}  // namespace

void build_settings_menu(Menu& root, Config& config, const layout::LayoutRegistry& registry, std::istream& in,
                         std::ostream& out) {
  Config* c = &config;

  auto layout_menu = submenu_over("布局", config, "layout.type");
  root.add(layout_menu);
  for (const layout::LayoutItem& row : registry.layout_items()) {
    add_item(*layout_menu, row.name, Value(row.value), [c, id = row.value] { c->set_layout(id); });
  }

  root.add(switch_menu("logo", config, "layout.logo_enable", &Config::enable_logo, &Config::disable_logo));

  struct Corner {
    const char* label;
    std::string_view location;
  };
  constexpr std::array<Corner, 4> CORNERS{{{"左上角", photo::LOCATION_LEFT_TOP},
                                           {"左下角", photo::LOCATION_LEFT_BOTTOM},
                                           {"右上角", photo::LOCATION_RIGHT_TOP},
                                           {"右下角", photo::LOCATION_RIGHT_BOTTOM}}};
  for (const Corner& corner : CORNERS) {
    std::string location(corner.location);
    auto corner_menu = submenu_over(corner.label, config, "layout.elements." + location + ".name");
    root.add(corner_menu);
    for (const photo::ElementItem& kind : photo::ITEM_LIST) {
      std::string key(kind.value);
      add_item(*corner_menu, std::string(kind.name), Value(key),
               [c, location, key] { c->set_element_name(location, key); });
    }
  }

  add_item(root, "【新功能】制作视频", Value(), [c, &in, &out] { video::help_gen_video(*c, in, out); });

  auto default_logo_menu =
      submenu_over("【新选项】设置默认 logo，机身无法匹配时将使用默认 logo（比如大疆）", config, "logo.default.path");
  root.add(default_logo_menu);
  const Value* makes = config.get_data().find_path("logo.makes");
  if (makes == nullptr) throw Error("settings key 'logo.makes' is missing");
  if (!makes->is_map())
    throw Error(fmt::format("settings key 'logo.makes' must be a mapping, found {}", makes->description()));
  for (const MapEntry& entry : makes->as_map()) {
    if (!entry.value.is_map()) {
      throw Error(
          fmt::format("settings key 'logo.makes.{}' must be a mapping, found {}", entry.key, entry.value.description()));
    }
    const std::string& id = maker_text(entry, "id");
    const std::string& path = maker_text(entry, "path");
    add_item(*default_logo_menu, id, Value(path), [c, path] { c->set_default_logo_path(path); });
  }

  auto more_setting_menu = std::make_shared<SubMenu>("更多设置");
  more_setting_menu->set_value_getter(config, [](const Value&) { return Value(); });
  more_setting_menu->set_compare_method([](const Value&, const Value&) { return false; });
  root.add(more_setting_menu);
  more_setting_menu->add(switch_menu("白色边框", config, "global.white_margin.enable", &Config::enable_white_margin,
                                     &Config::disable_white_margin));
  more_setting_menu->add(switch_menu("等效焦距", config, "global.focal_length.use_equivalent_focal_length",
                                     &Config::enable_equivalent_focal_length,
                                     &Config::disable_equivalent_focal_length));
  more_setting_menu->add(
      switch_menu("阴影", config, "global.shadow.enable", &Config::enable_shadow, &Config::disable_shadow));
  more_setting_menu->add(switch_menu("按比例填充", config, "global.padding_with_original_ratio.enable",
                                     &Config::enable_padding_with_original_ratio,
                                     &Config::disable_padding_with_original_ratio));
}

}  // namespace vellora::menu

#include "menu/settings_menu.h"

#include <memory>

namespace vellora::menu {

namespace {

// A submenu with the two items "启用" (true) and "不启用" (false) over a
// boolean key path.
std::shared_ptr<SubMenu> switch_menu(const std::string& name, settings::Config& config, const std::string& key_path,
                                     std::function<void()> enable, std::function<void()> disable) {
  auto submenu = std::make_shared<SubMenu>(name);
  submenu->set_value_getter(config, key_path_getter(key_path));
  submenu->set_compare_method(equal_values);

  auto on = std::make_shared<MenuItem>("启用");
  on->value = Value(true);
  on->set_procedure(std::move(enable));
  submenu->add(on);

  auto off = std::make_shared<MenuItem>("不启用");
  off->value = Value(false);
  off->set_procedure(std::move(disable));
  submenu->add(off);
  return submenu;
}

}  // namespace

void build_settings_menu(Menu& root, settings::Config& config) {
  settings::Config* c = &config;

  root.add(switch_menu("logo", config, "layout.logo_enable", [c] { c->enable_logo(); }, [c] { c->disable_logo(); }));

  auto more = std::make_shared<SubMenu>("更多设置");
  more->set_value_getter(config, [](const Value&) { return Value(); });
  more->set_compare_method([](const Value&, const Value&) { return false; });
  root.add(more);

  more->add(switch_menu("白色边框", config, "global.white_margin.enable", [c] { c->enable_white_margin(); },
                        [c] { c->disable_white_margin(); }));
  more->add(switch_menu("等效焦距", config, "global.focal_length.use_equivalent_focal_length",
                        [c] { c->enable_equivalent_focal_length(); }, [c] { c->disable_equivalent_focal_length(); }));
  more->add(switch_menu("阴影", config, "global.shadow.enable", [c] { c->enable_shadow(); }, [c] { c->disable_shadow(); }));
  more->add(switch_menu("按比例填充", config, "global.padding_with_original_ratio.enable",
                        [c] { c->enable_padding_with_original_ratio(); },
                        [c] { c->disable_padding_with_original_ratio(); }));
}

}  // namespace vellora::menu

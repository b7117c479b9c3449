/*
 * Fills the root menu with the program's settings: layout, logo switch, corner elements, video,
 * default logo and further switches. Each submenu reads one settings key to find its current
 * choice, and each item carries the value to compare with it and an action that calls the matching
 * Config setter. The display then picks up the change through the getter, with no link between
 * action and display. The items keep pointers to the config and references to the streams, so
 * these must outlive the menu.
 */
#include "menu/settings_menu.h"

#include "lang/messages.h"
#include "menu/element_items.h"
#include "photo/elements.h"
#include "util/errors.h"
#include "video/gen_video.h"

#include <array>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace vellora::menu {

namespace {

using settings::Config;

// `part` fills the star of a key that has one, such as the corner in ELEMENT_NAME; other keys
// leave it empty.
std::shared_ptr<SubMenu> submenu_over(Label label, Config& config, const settings::Key& key, std::string part = {}) {
  auto submenu = std::make_shared<SubMenu>(std::move(label));
  submenu->set_value_getter(config, key_getter(key, std::move(part)));
  submenu->set_compare_method(equal_values);
  return submenu;
}

// `value` must equal what the parent's getter returns once `action` has run, or the choice would
// not show as current.
void add_item(MenuComponent& parent, Label label, Value value, std::function<void()> action) {
  auto item = std::make_shared<MenuItem>(std::move(label));
  item->value = std::move(value);
  item->set_procedure(std::move(action));
  parent.add(std::move(item));
}

// A submenu with "启用" (true) and "不启用" (false) over a boolean key.
std::shared_ptr<SubMenu> switch_menu(Label label, Config& config, const settings::Key& key, void (Config::*enable)(),
                                     void (Config::*disable)()) {
  auto submenu = submenu_over(std::move(label), config, key);
  // The actions capture this pointer by value; capturing the reference parameter would tie them to
  // a name that ends with this call.
  Config* c = &config;
  add_item(*submenu, looked_up(N_("启用")), Value(true), [c, enable] { (c->*enable)(); });
  add_item(*submenu, looked_up(N_("不启用")), Value(false), [c, disable] { (c->*disable)(); });
  return submenu;
}

}  // namespace

void build_settings_menu(Menu& root, Config& config, const layout::LayoutRegistry& registry, std::istream& in,
                         std::ostream& out) {
  Config* c = &config;

  auto layout_menu = submenu_over(looked_up(N_("布局")), config, settings::keys::LAYOUT_TYPE);
  root.add(layout_menu);
  for (const layout::LayoutItem& row : registry.layout_items()) {
    // The id is copied into the action, which then does not depend on the registry row.
    add_item(*layout_menu, looked_up(row.name), Value(row.value), [c, id = row.value] { c->set_layout(id); });
  }

  root.add(switch_menu(looked_up(N_("logo")), config, settings::keys::LOGO_ENABLE, &Config::enable_logo,
                       &Config::disable_logo));

  // In the order of settings::CORNERS.
  constexpr std::array<const char*, settings::CORNERS.size()> CORNER_LABELS = {N_("左上角"), N_("左下角"), N_("右上角"),
                                                                               N_("右下角")};
  // The index pairs each label with its corner, so CORNER_LABELS and settings::CORNERS must keep
  // the same order; swapping two labels would make an entry change another corner than it names.
  for (std::size_t i = 0; i < settings::CORNERS.size(); ++i) {
    std::string location(settings::CORNERS[i]);
    auto corner_menu = submenu_over(looked_up(CORNER_LABELS[i]), config, settings::keys::ELEMENT_NAME, location);
    root.add(corner_menu);
    for (const ElementItem& kind : ITEM_LIST) {
      std::string key(kind.value);
      // Location and key are copied because both are locals of the loops, while the streams belong
      // to the caller and are captured by reference.
      add_item(*corner_menu, looked_up(std::string(kind.name)), Value(key), [c, location, key, &in, &out] {
        if (key == photo::CUSTOM_VALUE) {
          set_custom(*c, location, in, out);
        } else {
          c->set_element_name(location, key);
        }
      });
    }
  }

  // The value stays null because the root compares no values; it lists the item by its label.
  add_item(root, looked_up(N_("【新功能】制作视频")), Value(), [c, &in, &out] { video::help_gen_video(*c, in, out); });

  auto default_logo_menu =
      submenu_over(looked_up(N_("【新选项】设置默认 logo，机身无法匹配时将使用默认 logo（比如大疆）")), config,
                   settings::keys::DEFAULT_LOGO_PATH);
  root.add(default_logo_menu);
  // The makers are read once, while the menu is built, so one added later needs a new build to
  // appear. If two makers share a path, the later one shows as current, since the last match wins.
  for (const settings::LogoMake& make : config.get_logo_makes()) {
    add_item(*default_logo_menu, as_is(make.id), Value(make.path),
             [c, path = make.path] { c->set_default_logo_path(path); });
  }

  // This submenu groups switches and stands for no setting of its own. Its comparison is false for
  // each child, so the root prints only its label, while its own display still shows the state of
  // each switch.
  auto more_setting_menu = std::make_shared<SubMenu>(looked_up(N_("更多设置")));
  more_setting_menu->set_value_getter(config, [](const settings::Lookup&) { return Value(); });
  more_setting_menu->set_compare_method([](const Value&, const Value&) { return false; });
  root.add(more_setting_menu);
  // The layout 白色边框 is a border on four sides, this one a margin around
  // the bar layouts: one Chinese name, two English ones.
  more_setting_menu->add(switch_menu([] { return std::string(lang::trc("further settings", "白色边框")); }, config,
                                     settings::keys::WHITE_MARGIN, &Config::enable_white_margin,
                                     &Config::disable_white_margin));
  more_setting_menu->add(switch_menu(looked_up(N_("等效焦距")), config, settings::keys::EQUIVALENT_FOCAL_LENGTH,
                                     &Config::enable_equivalent_focal_length,
                                     &Config::disable_equivalent_focal_length));
  more_setting_menu->add(switch_menu(looked_up(N_("阴影")), config, settings::keys::SHADOW, &Config::enable_shadow,
                                     &Config::disable_shadow));
  more_setting_menu->add(switch_menu(looked_up(N_("按比例填充")), config, settings::keys::PADDING_WITH_ORIGINAL_RATIO,
                                     &Config::enable_padding_with_original_ratio,
                                     &Config::disable_padding_with_original_ratio));
}

void set_custom(Config& config, const std::string& location, std::istream& in, std::ostream& out) {
  // The corner is switched to the custom kind before the text is asked for. If the input ends at
  // the prompt, the corner therefore stays custom with its previous text.
  config.set_element_name(location, std::string(photo::CUSTOM_VALUE));
  // Flushed because the next step waits for input, and the prompt must be visible by then.
  out << lang::trf("输入自定义字段的值（上次使用的值为：{}）", config.get_custom_value(location)) << "\n" << std::flush;
  std::string line;
  // Fails only when nothing could be read: a last line "abc" without a line break is still
  // accepted, and an empty line is passed on as an empty text. InputEnded also leaves
  // MenuItem::run before its success message.
  if (!std::getline(in, line)) throw InputEnded();
  config.set_custom_value(location, line);
}

}  // namespace vellora::menu

/*
 * Checks the menu tree against a real Config loaded from a sample settings file in a temporary
 * directory. The tests build small trees, mostly of submenus over layout.type, and compare the
 * exact text written to a string stream. They cover how the current choice is found, how changes
 * and overrides reach the display, and what is left unprinted when a getter or an action raises.
 */
#include "menu/menu.h"

#include "support/config_sample.h"
#include "support/testutil.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vellora::menu {
namespace {

using vellora::testing::SAMPLE_CONFIG;
using vellora::testing::TempDir;
using vellora::testing::write_text;

class MenuTest : public ::testing::Test {
protected:
  MenuTest() {
    write_text(m_dir / "config.yaml", SAMPLE_CONFIG);
    m_config = std::make_unique<settings::Config>(m_dir / "config.yaml");
  }

  std::string shown(MenuComponent& node) {
    std::ostringstream out;
    node.display(out);
    return out.str();
  }

  // A submenu over layout.type with one item per id.
  std::shared_ptr<SubMenu> layout_menu(std::initializer_list<std::pair<const char*, const char*>> items) {
    auto submenu = std::make_shared<SubMenu>("布局");
    submenu->set_value_getter(*m_config, key_getter(settings::keys::LAYOUT_TYPE));
    submenu->set_compare_method(equal_values);
    for (auto [label, id] : items) {
      auto item = std::make_shared<MenuItem>(label);
      item->value = Value(id);
      // An owned copy, so the action does not hold the caller's pointer. The action reaches the
      // config through the fixture and must run while the fixture lives.
      std::string layout = id;
      item->set_procedure([this, layout] { m_config->set_layout(layout); });
      submenu->add(item);
    }
    return submenu;
  }

  // Declared before m_config, so it is constructed first and destroyed last.
  TempDir m_dir;
  std::unique_ptr<settings::Config> m_config;
};

TEST_F(MenuTest, RootAndSubmenuDisplaysShowTheCurrentChoice) {
  Menu root("【Vellora】\n    当前设置");
  // With the root as its own parent, a step up from the root stays at the root.
  root.set_parent(&root);
  root.add(layout_menu({{"A", "watermark_left_logo"}, {"C", "square"}}));
  EXPECT_EQ(shown(root), "【Vellora】\n    当前设置\n----------\n【1】: 布局: A\n");
  EXPECT_EQ(shown(*root.components[0]), "布局\n----------\n【1】: 布局: A\n【2】: 布局: C\n");
  EXPECT_EQ(root.get_parent(), &root);
  EXPECT_EQ(root.components[0]->get_parent(), &root);
}

TEST_F(MenuTest, NestedSubmenusNestTheirTexts) {
  Menu root("R");
  auto outer = std::make_shared<SubMenu>("外");
  outer->set_value_getter(*m_config, key_getter(settings::keys::LAYOUT_TYPE));
  outer->set_compare_method(equal_values);
  root.add(outer);
  // The nested submenu's value is its own current value, so it matches.
  outer->add(layout_menu({{"A", "watermark_left_logo"}}));
  // Reached through the outer submenu's active item, which compares values: both submenus read
  // layout.type, so child 0 matches and its text follows the outer label.
  EXPECT_EQ(shown(root), "R\n----------\n【1】: 外: 布局: A\n");
  // The same line comes about differently here: the outer submenu's own display lists its children
  // without comparing them.
  EXPECT_EQ(shown(*outer), "外\n----------\n【1】: 外: 布局: A\n");
}

TEST_F(MenuTest, ChangesThroughConfigShowAtTheNextDisplay) {
  Menu root("R");
  root.add(layout_menu({{"A", "watermark_left_logo"}, {"C", "square"}}));
  // The tree is already built at this point, so the new text can only come from reading the
  // setting again.
  m_config->set_layout("square");
  EXPECT_EQ(shown(root), "R\n----------\n【1】: 布局: C\n");
  // The cast holds because layout_menu adds only MenuItem children.
  auto& item = static_cast<MenuItem&>(*root.components[0]->children()[0]);
  std::ostringstream out;
  item.run(out);
  EXPECT_EQ(out.str(), "设置成功\n");
  EXPECT_EQ(m_config->get_layout_type(), "watermark_left_logo");
  EXPECT_EQ(shown(root), "R\n----------\n【1】: 布局: A\n");
}

TEST_F(MenuTest, CurrentChoiceIsTheLastMatchOrNone) {
  Menu root("R");
  root.add(layout_menu({{"A", "watermark_left_logo"}, {"B", "watermark_left_logo"}, {"C", "square"}}));
  root.add(layout_menu({{"C", "square"}}));
  root.add(std::make_shared<SubMenu>("空"));
  // The first submenu matches at A and B and keeps B. The second has no child for the current
  // layout, and the third has neither getter nor children, so both show the label alone.
  EXPECT_EQ(shown(root), "R\n----------\n【1】: 布局: B\n【2】: 布局\n【3】: 空\n");
  auto* first = static_cast<SubMenu*>(root.components[0].get());
  first->check_active();
  // The index counts from 0, so 1 is the entry displayed as 【2】.
  EXPECT_EQ(first->is_active, 1u);
  EXPECT_EQ(shown(*root.components[2]), "空\n----------\n");
}

TEST_F(MenuTest, MissingKeyFailsTheDisplayAndPrintsNothing) {
  Menu root("R");
  root.add(layout_menu({{"A", "square"}}));
  // Emptied after the menu is built, so the getter raises in the middle of the root's display,
  // when the title is already in the text but not yet written out.
  m_config->get_data().find_path("layout")->as_map().clear();
  std::ostringstream out;
  try {
    root.display(out);
    ADD_FAILURE() << "display did not fail";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "settings key 'layout.type' is missing");
  }
  EXPECT_EQ(out.str(), "");
}

// A value given for the run is what the run uses, so the menu shows it.
TEST_F(MenuTest, SubmenusShowTheOverrideLayersValue) {
  Menu root("R");
  root.add(layout_menu({{"A", "watermark_left_logo"}, {"C", "square"}}));
  // The override has the nested shape of the settings tree, and the file's own layout is left as
  // it was.
  m_config->set_overrides(Value(settings::Mapping{{"layout", Value(settings::Mapping{{"type", Value("square")}})}}));
  EXPECT_EQ(shown(root), "R\n----------\n【1】: 布局: C\n");
}

TEST_F(MenuTest, FailingActionPrintsNoSuccess) {
  MenuItem item("坏");
  item.set_procedure([] { throw Error("boom"); });
  std::ostringstream out;
  EXPECT_THROW(item.run(out), Error);
  EXPECT_EQ(out.str(), "");
}

TEST_F(MenuTest, OperationsANodeDoesNotOfferRaise) {
  MenuItem item("x");
  // MenuItem does not override get_parent, so the base version raises whether or not a parent was
  // set.
  EXPECT_THROW(item.get_parent(), NotImplementedError);
  EXPECT_TRUE(item.is_leaf());
  // Unlike get_parent, add on a leaf does not raise; it ignores the child and returns null.
  EXPECT_EQ(item.add(std::make_shared<MenuItem>("y")), nullptr);
  Menu root("R");
  EXPECT_THROW(root.get_active_item(), NotImplementedError);
  EXPECT_FALSE(root.is_leaf());
  auto child = std::make_shared<MenuItem>("c");
  root.add(child);
  root.remove(child.get());
  EXPECT_TRUE(root.components.empty());
}

}  // namespace
}  // namespace vellora::menu

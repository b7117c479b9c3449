// The console menu tree: a root, submenus that each stand for one setting
// and show its current value, and leaf items that perform one action.
//
// The tree knows nothing of input; the main loop displays the current node,
// picks a child by the number typed (counted from 1 in the order children
// were added), runs leaves and moves to parents. Submenus read their current
// value through the settings' lookup at every display, so a change made
// through Config shows without rebuilding anything. A getter that cannot read
// its key raises; the tree does not catch it.
//
// Submenus and items make their labels at every display too (Label), so the
// program's texts among them come from the catalogue of the language in use
// then; the root's title is shown as it was given.
#pragma once

#include "settings/config.h"
#include "settings/value.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellora::menu {

using settings::Value;

// The text a node shows as its name, made at each display.
using Label = std::function<std::string()>;
// The label of a text of the program, `msgid` being its Chinese text: the
// catalogue's text for it in the language in use (lang::tr).
Label looked_up(std::string msgid);
// The label of a value that is the user's, such as a maker's id from the
// settings file: shown as it is in every language.
Label as_is(std::string text);

class MenuComponent {
public:
  virtual ~MenuComponent() = default;

  // Appends `child` and makes this node its parent. Returns the child.
  virtual MenuComponent* add(std::shared_ptr<MenuComponent> child);
  virtual MenuComponent* get_parent() const;
  virtual void set_parent(MenuComponent* node) { m_parent = node; }
  virtual void remove(const MenuComponent* child);
  virtual void display(std::ostream& out);
  virtual bool is_leaf() const { return false; }

  // The text a parent prints for this node, and the value it compares.
  virtual std::string get_active_item();
  virtual Value get_value() const;

  // Children in order; empty for a leaf.
  virtual const std::vector<std::shared_ptr<MenuComponent>>& children() const;

protected:
  MenuComponent* m_parent = nullptr;
};

// The root. Its title may hold line breaks and is printed unchanged.
class Menu : public MenuComponent {
public:
  explicit Menu(std::string title) : name(std::move(title)) {}

  MenuComponent* add(std::shared_ptr<MenuComponent> child) override;
  MenuComponent* get_parent() const override { return m_parent; }
  void remove(const MenuComponent* child) override;
  // Title, "----------", then "【n】: <child's active item>" per child.
  void display(std::ostream& out) override;
  const std::vector<std::shared_ptr<MenuComponent>>& children() const override { return components; }

  std::string name;
  std::vector<std::shared_ptr<MenuComponent>> components;
};

// One setting: compares its current value with each child's value to find
// the current choice (the last match wins).
class SubMenu : public MenuComponent {
public:
  using Getter = std::function<Value(const settings::Lookup& settings)>;
  using Compare = std::function<bool(const Value& current, const Value& candidate)>;

  explicit SubMenu(Label label) : m_label(std::move(label)) {}
  // A label shown as it is.
  explicit SubMenu(std::string label) : SubMenu(as_is(std::move(label))) {}

  MenuComponent* add(std::shared_ptr<MenuComponent> child) override;
  MenuComponent* get_parent() const override { return m_parent; }
  void remove(const MenuComponent* child) override;
  // Label, "----------", then "【n】: <label>: <child's active item>" per
  // child.
  void display(std::ostream& out) override;
  // "<label>: <current child's active item>", or the label alone without
  // one.
  std::string get_active_item() override;
  // The getter applied to the settings.
  Value get_value() const override;
  const std::vector<std::shared_ptr<MenuComponent>>& children() const override { return components; }

  void set_value_getter(settings::Config& config, Getter getter);
  void set_compare_method(Compare method) { compare_method = std::move(method); }
  void check_active();

  std::vector<std::shared_ptr<MenuComponent>> components;
  const settings::Lookup* source = nullptr;
  Getter getter;
  Compare compare_method;
  std::optional<std::size_t> is_active;

private:
  Label m_label;
};

// A leaf with one action; prints "设置成功", in the language in use, after the
// action returns.
class MenuItem : public MenuComponent {
public:
  explicit MenuItem(Label label) : m_label(std::move(label)) {}
  // A label shown as it is.
  explicit MenuItem(std::string label) : MenuItem(as_is(std::move(label))) {}

  MenuComponent* add(std::shared_ptr<MenuComponent>) override { return nullptr; }
  void remove(const MenuComponent*) override {}
  void display(std::ostream& out) override;
  bool is_leaf() const override { return true; }
  std::string get_active_item() override { return m_label(); }
  Value get_value() const override { return value; }

  void set_procedure(std::function<void()> procedure) { m_procedure = std::move(procedure); }
  // Runs the action; a failing action leaves before "设置成功".
  void run(std::ostream& out);

  // The value compared with the parent's current value; null when unused.
  Value value;

private:
  Label m_label;
  std::function<void()> m_procedure;
};

// Reads the key (its star filled with `part`) as found
// (settings::Lookup::as_found): a value of another kind than the key table
// gives is shown as it is; a missing key raises vellora::Error naming the
// path.
SubMenu::Getter key_getter(const settings::Key& key, std::string part = {});
// Equality of current and candidate values.
bool equal_values(const Value& current, const Value& candidate);

}  // namespace vellora::menu

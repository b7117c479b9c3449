/*
 * Turns the menu tree into console text, walking from the displayed node down to its children. A
 * parent asks each child for its active item. A submenu answers by running its getter on the
 * settings, comparing the result with each child's value and asking the matching child for its own
 * text in turn. Labels and settings are read again on each call, so the tree needs no notice of a
 * change.
 */
#include "menu/menu.h"

#include "lang/messages.h"
#include "util/errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace vellora::menu {

namespace {

const char* HEADER_LINE = "----------";

// Shared ownership runs from parent to child, while the way back is a plain pointer, so the parent
// must outlive its use through the child. The child must not be null, as it is dereferenced before
// it is stored. The returned pointer is to the node itself and survives growth of the vector.
MenuComponent* add_to(std::vector<std::shared_ptr<MenuComponent>>& components, MenuComponent* parent,
                      std::shared_ptr<MenuComponent> child) {
  child->set_parent(parent);
  components.push_back(std::move(child));
  return components.back().get();
}

void remove_from(std::vector<std::shared_ptr<MenuComponent>>& components, const MenuComponent* child) {
  // Matches by address, so an unknown child changes nothing and a node added twice loses both
  // entries.
  std::erase_if(components, [child](const auto& c) { return c.get() == child; });
}

}  // namespace

Label looked_up(std::string msgid) {
  // The closure keeps the id, not the translated text, so a change of language shows at the next
  // call.
  return [msgid = std::move(msgid)] { return std::string(lang::tr(msgid.c_str())); };
}

Label as_is(std::string text) {
  return [text = std::move(text)] { return text; };
}

MenuComponent* MenuComponent::add(std::shared_ptr<MenuComponent>) {
  throw NotImplementedError("menu node cannot add children");
}
MenuComponent* MenuComponent::get_parent() const { throw NotImplementedError("menu node has no parent"); }
void MenuComponent::remove(const MenuComponent*) { throw NotImplementedError("menu node cannot remove children"); }
void MenuComponent::display(std::ostream&) { throw NotImplementedError("menu node cannot be displayed"); }
std::string MenuComponent::get_active_item() { throw NotImplementedError("menu node has no active item"); }
Value MenuComponent::get_value() const { throw NotImplementedError("menu node has no value"); }

const std::vector<std::shared_ptr<MenuComponent>>& MenuComponent::children() const {
  // Static, so the returned reference stays valid after the call.
  static const std::vector<std::shared_ptr<MenuComponent>> none;
  return none;
}

MenuComponent* Menu::add(std::shared_ptr<MenuComponent> child) { return add_to(components, this, std::move(child)); }

void Menu::remove(const MenuComponent* child) { remove_from(components, child); }

void Menu::display(std::ostream& out) {
  // Build the whole display first, so a failing child prints nothing.
  std::string text = name + "\n" + HEADER_LINE + "\n";
  for (std::size_t i = 0; i < components.size(); ++i) {
    text += fmt::format("【{}】: {}\n", i + 1, components[i]->get_active_item());
  }
  out << text;
}

MenuComponent* SubMenu::add(std::shared_ptr<MenuComponent> child) { return add_to(components, this, std::move(child)); }

void SubMenu::remove(const MenuComponent* child) { remove_from(components, child); }

void SubMenu::display(std::ostream& out) {
  const std::string label = m_label();
  std::string text = label + "\n" + HEADER_LINE + "\n";
  for (std::size_t i = 0; i < components.size(); ++i) {
    text += fmt::format("【{}】: {}: {}\n", i + 1, label, components[i]->get_active_item());
  }
  out << text;
}

void SubMenu::set_value_getter(settings::Config& config, Getter value_getter) {
  // Only the address is kept, so the config must outlive this submenu.
  source = &config.lookup();
  getter = std::move(value_getter);
}

Value SubMenu::get_value() const {
  if (!getter || source == nullptr) return Value();
  return getter(*source);
}

void SubMenu::check_active() {
  is_active.reset();
  // The loop runs on after a match: with matches at 0 and 1, is_active ends as 1. Without children
  // or a compare method the getter is not called, so a missing key goes unnoticed here.
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (compare_method && compare_method(get_value(), components[i]->get_value())) is_active = i;
  }
}

std::string SubMenu::get_active_item() {
  check_active();
  if (is_active) return m_label() + ": " + components[*is_active]->get_active_item();
  return m_label();
}

void MenuItem::display(std::ostream& out) { out << m_label() << "\n"; }

void MenuItem::run(std::ostream& out) {
  if (m_procedure) m_procedure();
  out << lang::tr("设置成功") << "\n";
}

SubMenu::Getter key_getter(const settings::Key& key, std::string part) {
  // The key is held by address and must outlive the getter; `part` is owned by the closure.
  return
      [key = &key, part = std::move(part)](const settings::Lookup& settings) { return settings.as_found(*key, part); };
}

bool equal_values(const Value& current, const Value& candidate) { return current == candidate; }

}  // namespace vellora::menu

/*
 * Flattens the window's menus into one list of items that refer to their children by number, so
 * that an item can be looked up and activated by its ID alone. IDs are given in depth-first order:
 * a File menu with New and Open, then Edit, gives root 0, File 1, New 2, Open 3, Edit 4.
 */
#include "KivoDesktopShell/HostGlobalMenu.hpp"

#include <utility>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kivo_desktop {

using ui_core::KeyModifier;

namespace {

bool has(KeyModifier modifiers, KeyModifier one) { return (unsigned(modifiers) & unsigned(one)) != 0; }

// The Command modifier is Ctrl on this desktop and Control takes the Super key, as in the window's
// own menu bar.
std::vector<std::string> shortcutKeys(const ui_core::KeyboardShortcut& shortcut) {
  std::vector<std::string> keys;
  if (has(shortcut.modifiers, KeyModifier::command)) keys.emplace_back("Control");
  if (has(shortcut.modifiers, KeyModifier::option)) keys.emplace_back("Alt");
  if (has(shortcut.modifiers, KeyModifier::shift)) keys.emplace_back("Shift");
  if (has(shortcut.modifiers, KeyModifier::control)) keys.emplace_back("Super");
  std::string key;
  if (shortcut.key.character) platform::unicode::appendUTF8(key, shortcut.key.character);
  // Modifiers alone make no shortcut: without a character the whole list is empty.
  if (key.empty()) return {};
  keys.push_back(std::move(key));
  return keys;
}

}  // namespace

int HostGlobalMenuLayout::add(HostGlobalMenuItem item) {
  // The ID is the item's index, which find relies on, so items must not be removed or reordered.
  item.id = static_cast<int>(items_.size());
  items_.push_back(std::move(item));
  return items_.back().id;
}

int HostGlobalMenuLayout::addMenuItem(const ui_core::MenuItem& entry) {
  HostGlobalMenuItem item;
  item.isSeparator = entry.isDivider;
  if (!entry.isDivider) {
    item.label = entry.title;
    item.isEnabled = entry.isEnabled;
    item.isChecked = entry.symbol == "checkmark";
    if (entry.shortcut) item.shortcut = shortcutKeys(*entry.shortcut);
    item.action = entry.action;
  }
  const int id = add(std::move(item));
  for (const auto& child : entry.children) {
    const int childID = addMenuItem(child);
    // The parent is looked up again for each child, because the recursive call can grow the vector
    // and invalidate a reference.
    items_[static_cast<std::size_t>(id)].children.push_back(childID);
  }
  return id;
}

HostGlobalMenuLayout HostGlobalMenuLayout::make(const std::vector<HostMenu>& menus) {
  HostGlobalMenuLayout layout;
  // The nameless root must be added first to get ID 0; the top-level menus become its children.
  layout.add({});
  for (const auto& menu : menus) {
    HostGlobalMenuItem top;
    top.label = menu.title;
    top.isMenu = true;
    const int id = layout.add(std::move(top));
    layout.items_.front().children.push_back(id);
    for (const auto& entry : menu.items) {
      const int child = layout.addMenuItem(entry);
      layout.items_[static_cast<std::size_t>(id)].children.push_back(child);
    }
  }
  return layout;
}

const HostGlobalMenuItem* HostGlobalMenuLayout::find(int id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= items_.size()) return nullptr;
  return &items_[static_cast<std::size_t>(id)];
}

bool HostGlobalMenuLayout::activate(int id) const {
  const auto* item = find(id);
  if (!item || !item->action || item->isSeparator || !item->isEnabled) return false;
  // The action is copied before it runs, so it remains valid even if it replaces this layout.
  const auto action = item->action;
  action();
  return true;
}

}  // namespace kivo::kivo_desktop

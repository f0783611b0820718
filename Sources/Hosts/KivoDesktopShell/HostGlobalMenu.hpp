#pragma once

#include <functional>
#include <string>
#include <vector>

#include "KivoDesktopShell/HostMenuBar.hpp"

namespace kivo::kivo_desktop {

// One entry of a menu exported to the desktop's global menu bar, as the com.canonical.dbusmenu
// protocol describes it: a label, or a separator; a check mark; the shortcut as key names
// ("Control", "Alt", "Shift", "Super", then the key); the ids of its children (a submenu when there
// are any, and always for a menu of the bar, an empty one too) and what choosing it runs.
struct HostGlobalMenuItem {
  int id = 0;
  std::string label;
  bool isEnabled = true;
  bool isSeparator = false;
  bool isChecked = false;
  bool isMenu = false;
  std::vector<std::string> shortcut;
  std::vector<int> children;
  std::function<void()> action;
};

// The menus of the menu bar numbered for export: item 0 is the root, whose children are the menus
// (their titles as labels), whose children are their items, depth first in order. Each rebuild of
// the menus makes a new layout; ids are positions in it.
class HostGlobalMenuLayout {
 public:
  static HostGlobalMenuLayout make(const std::vector<HostMenu>& menus);

  const std::vector<HostGlobalMenuItem>& items() const { return items_; }
  // None for an id the layout does not have.
  const HostGlobalMenuItem* find(int id) const;
  // Runs the item's action; false when there is no such item or it has none.
  bool activate(int id) const;

 private:
  int add(HostGlobalMenuItem item);
  int addMenuItem(const ui_core::MenuItem& entry);
  std::vector<HostGlobalMenuItem> items_;
};

}  // namespace kivo::kivo_desktop

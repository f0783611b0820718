#pragma once

#include <string>
#include <vector>

#include "ProviderCommand/CommandItem.hpp"
#include "ProviderCommand/CommandMenuPlacement.hpp"

namespace kivo::provider_command {

// One contribution to the menus: a named list of items with its placement. `id` is its key in the
// registry; `name` is the title of its menu; the items are shown in list order.
struct CommandMenuGroup {
  std::string id;
  std::string name;
  std::vector<CommandItem> items;
  CommandMenuPlacement placement = CommandMenuPlacement::appMenu;
};

}  // namespace kivo::provider_command

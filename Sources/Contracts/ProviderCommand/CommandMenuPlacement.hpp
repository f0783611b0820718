#pragma once

#include <optional>
#include <string_view>

namespace kivo::provider_command {

// Where a group of commands is shown: in the application menu, with the toolbar's commands, or as
// a menu of its own in the menu bar.
enum class CommandMenuPlacement { appMenu, toolbar, topLevelMenu };

// The raw value is the case name; reading matches it exactly (case-sensitive) or gives none.
std::string_view toString(CommandMenuPlacement placement) noexcept;
std::optional<CommandMenuPlacement> commandMenuPlacementFromString(std::string_view text) noexcept;

}  // namespace kivo::provider_command

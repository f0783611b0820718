#include "ProviderCommand/CommandMenuPlacement.hpp"

namespace kivo::provider_command {

std::string_view toString(CommandMenuPlacement placement) noexcept {
  switch (placement) {
    case CommandMenuPlacement::appMenu:
      return "appMenu";
    case CommandMenuPlacement::toolbar:
      return "toolbar";
    case CommandMenuPlacement::topLevelMenu:
      return "topLevelMenu";
  }
  return "appMenu";
}

std::optional<CommandMenuPlacement> commandMenuPlacementFromString(std::string_view text) noexcept {
  for (auto placement : {CommandMenuPlacement::appMenu, CommandMenuPlacement::toolbar, CommandMenuPlacement::topLevelMenu}) {
    if (toString(placement) == text) return placement;
  }
  return std::nullopt;
}

}  // namespace kivo::provider_command

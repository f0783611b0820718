#include "ProviderCommand/CommandMenuPlacement.hpp"

#include "Platform/Foundation/EnumCases.hpp"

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
  return platform::foundation::caseNamed(
      {CommandMenuPlacement::appMenu, CommandMenuPlacement::toolbar, CommandMenuPlacement::topLevelMenu}, text);
}

}  // namespace kivo::provider_command

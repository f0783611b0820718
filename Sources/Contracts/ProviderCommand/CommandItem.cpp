#include "ProviderCommand/CommandItem.hpp"

namespace kivo::provider_command {

CommandItem::CommandItem(std::string id, std::string title, std::optional<std::string> shortcut,
                         CommandModifiers modifiers, StateProvider stateProvider, Action action)
    : id(std::move(id)),
      title(std::move(title)),
      shortcut(std::move(shortcut)),
      modifiers(modifiers),
      action(std::move(action)),
      stateProvider(std::move(stateProvider)) {}

CommandItem::CommandItem(std::string id, std::string title, std::optional<std::string> shortcut,
                         CommandModifiers modifiers, CommandState state, Action action)
    : CommandItem(
          std::move(id), std::move(title), std::move(shortcut), modifiers, [state] { return state; },
          std::move(action)) {}

}  // namespace kivo::provider_command

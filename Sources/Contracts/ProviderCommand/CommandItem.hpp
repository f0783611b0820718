#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ProviderCommand/CommandModifiers.hpp"

namespace kivo::provider_command {

// The state a menu shows for an item: a check mark while `on`.
enum class CommandState { off, on };

// One menu command. Copies share the callbacks; both run on the main actor, and `stateProvider` is
// asked again whenever a menu refreshes.
struct CommandItem {
  using Action = std::function<void()>;
  using StateProvider = std::function<CommandState()>;

  std::string id;     // key of the item within its group
  std::string title;  // the text shown in the menu
  // Key of the keyboard shortcut: one character (one grapheme cluster); none for no shortcut.
  std::optional<std::string> shortcut;
  CommandModifiers modifiers;
  Action action;
  StateProvider stateProvider;

  // Note the order: the state provider comes before the action.
  CommandItem(std::string id, std::string title, std::optional<std::string> shortcut, CommandModifiers modifiers,
              StateProvider stateProvider, Action action);
  // With a fixed state: the stored provider always gives `state`.
  CommandItem(std::string id, std::string title, std::optional<std::string> shortcut, CommandModifiers modifiers,
              CommandState state, Action action);
};

}  // namespace kivo::provider_command

/*
 * Forwards group changes and observers to the registry and adds a second observer list that is
 * told before a change.
 */
#include "PluginCommand/CommandManager.hpp"

namespace kivo::plugin_command {

using provider_command::CommandMenuGroup;
using provider_command::CommandProvidingEvent;
using provider_command::CommandProvidingObserverHandle;

// The callback captures this and uses willChangeObservers_, which is declared before registry_ and
// therefore built earlier and destroyed later. Swapping the two members would let the registry
// outlive the list it notifies.
CommandManager::CommandManager()
    : registry_([this] { willChangeObservers_.notify(CommandProvidingEvent::groupsChanged); }) {}

void CommandManager::registerGroup(CommandMenuGroup group) { registry_.registerGroup(std::move(group)); }

void CommandManager::unregisterGroup(const std::string& id) { registry_.unregisterGroup(id); }

std::shared_ptr<CommandProvidingObserverHandle> CommandManager::observe(Observer callback) {
  return registry_.observe(std::move(callback));
}

std::shared_ptr<CommandProvidingObserverHandle> CommandManager::observeWillChange(std::function<void()> callback) {
  return willChangeObservers_.add([callback = std::move(callback)](CommandProvidingEvent) { callback(); });
}

}  // namespace kivo::plugin_command

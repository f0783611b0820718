#include "ProviderCommand/CommandGroupRegistry.hpp"

#include <algorithm>

namespace kivo::provider_command {

CommandGroupRegistry::CommandGroupRegistry(std::function<void()> willChange) : willChange_(std::move(willChange)) {}

void CommandGroupRegistry::registerGroup(CommandMenuGroup group) {
  if (willChange_) willChange_();
  const auto existing =
      std::find_if(groups_.begin(), groups_.end(), [&](const CommandMenuGroup& g) { return g.id == group.id; });
  if (existing != groups_.end()) {
    *existing = std::move(group);
  } else {
    groups_.push_back(std::move(group));
  }
  observers_.notify(CommandProvidingEvent::groupsChanged);
}

void CommandGroupRegistry::unregisterGroup(const std::string& id) {
  const auto matches = [&](const CommandMenuGroup& g) { return g.id == id; };
  if (std::none_of(groups_.begin(), groups_.end(), matches)) return;
  if (willChange_) willChange_();
  std::erase_if(groups_, matches);
  observers_.notify(CommandProvidingEvent::groupsChanged);
}

std::shared_ptr<CommandProvidingObserverHandle> CommandGroupRegistry::observe(CommandProviding::Observer callback) {
  return observers_.add(std::move(callback));
}

}  // namespace kivo::provider_command

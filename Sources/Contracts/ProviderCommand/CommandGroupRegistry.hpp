#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProviderCommand/CommandObserverList.hpp"
#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::provider_command {

// The in-memory command registry every conformer of CommandProviding in the system is made of: the
// groups in registration order and their observers. Nothing checks a group's contents (empty
// lists, empty texts and items sharing an id are kept as given); because groups only enter through
// registerGroup, no two share an id. Main actor only.
class CommandGroupRegistry {
 public:
  // `willChange`, when given, runs right before every change of the group list.
  explicit CommandGroupRegistry(std::function<void()> willChange = nullptr);

  const std::vector<CommandMenuGroup>& groups() const noexcept { return groups_; }

  // Replaces the first group of the same id (exact text comparison) in its place, or appends the
  // group; then notifies groupsChanged, also when the new group is the same as the old one.
  void registerGroup(CommandMenuGroup group);
  // Removes every group of that id, the others keeping their order; notifies groupsChanged only
  // when a group was removed.
  void unregisterGroup(const std::string& id);
  [[nodiscard]] std::shared_ptr<CommandProvidingObserverHandle> observe(CommandProviding::Observer callback);

  std::size_t observerEntryCount() const { return observers_.entryCount(); }

 private:
  std::function<void()> willChange_;
  std::vector<CommandMenuGroup> groups_;
  CommandObserverList observers_;
};

}  // namespace kivo::provider_command

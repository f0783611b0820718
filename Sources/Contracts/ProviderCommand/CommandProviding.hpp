#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderCommand/CommandMenuGroup.hpp"

namespace kivo::provider_command {

// What command-registry observers are told. Two events are always equal.
enum class CommandProvidingEvent { groupsChanged };

// Ends an observation on cancel(). Releasing the last reference to the handle ends it too.
using CommandProvidingObserverHandle = platform::observation::ObservationHandle;

// The registry through which plugins contribute menu commands to the desktop shell. Consumers read
// all groups and pick those of a placement themselves. Main actor only: observers are called there,
// synchronously, from inside the operation that changed the groups.
class CommandProviding {
 public:
  using Observer = std::function<void(CommandProvidingEvent)>;

  virtual ~CommandProviding() = default;

  // All groups, in registration order.
  virtual std::vector<CommandMenuGroup> allCommandGroups() const = 0;
  // Adds the group, or replaces the group of the same id at its position.
  virtual void registerGroup(CommandMenuGroup group) = 0;
  // Removes the group of that id.
  virtual void unregisterGroup(const std::string& id) = 0;
  // Starts an observation; nothing is sent on subscribing. The registry holds the observation only
  // through the returned handle.
  [[nodiscard]] virtual std::shared_ptr<CommandProvidingObserverHandle> observe(Observer callback) = 0;
};

}  // namespace kivo::provider_command

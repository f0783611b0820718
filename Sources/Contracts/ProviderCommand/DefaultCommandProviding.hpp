#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ProviderCommand/CommandGroupRegistry.hpp"
#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::provider_command {

// The in-memory command registry the hosts register until a plugin brings its own. Starts with no
// groups and no observers; nothing is persisted. Main actor only.
class DefaultCommandProviding final : public CommandProviding {
 public:
  DefaultCommandProviding() = default;

  std::vector<CommandMenuGroup> allCommandGroups() const override { return registry_.groups(); }
  void registerGroup(CommandMenuGroup group) override { registry_.registerGroup(std::move(group)); }
  void unregisterGroup(const std::string& id) override { registry_.unregisterGroup(id); }
  [[nodiscard]] std::shared_ptr<CommandProvidingObserverHandle> observe(Observer callback) override {
    return registry_.observe(std::move(callback));
  }

  // Entries of the observer list, released observations included until the next notification.
  std::size_t observerEntryCount() const { return registry_.observerEntryCount(); }

 private:
  CommandGroupRegistry registry_;
};

}  // namespace kivo::provider_command

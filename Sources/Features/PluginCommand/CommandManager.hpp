#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProviderCommand/CommandGroupRegistry.hpp"
#include "ProviderCommand/CommandObserverList.hpp"
#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::plugin_command {

// The command plugin's registry: the groups in registration order and their observers, held
// weakly through the handles. Besides the registry's own events it announces each change of the
// group list before the change to its will-change observers (how views follow it). Main actor only.
class CommandManager final : public provider_command::CommandProviding {
 public:
  CommandManager();

  std::vector<provider_command::CommandMenuGroup> allCommandGroups() const override { return registry_.groups(); }
  void registerGroup(provider_command::CommandMenuGroup group) override;
  void unregisterGroup(const std::string& id) override;
  [[nodiscard]] std::shared_ptr<provider_command::CommandProvidingObserverHandle> observe(Observer callback) override;

  // Called right before every change of allCommandGroups, for as long as the handle lives.
  [[nodiscard]] std::shared_ptr<provider_command::CommandProvidingObserverHandle> observeWillChange(
      std::function<void()> callback);

  // Entries of the observer list, released observations included until the next notification.
  std::size_t observerEntryCount() const { return registry_.observerEntryCount(); }

 private:
  provider_command::CommandObserverList willChangeObservers_;
  provider_command::CommandGroupRegistry registry_;
};

}  // namespace kivo::plugin_command

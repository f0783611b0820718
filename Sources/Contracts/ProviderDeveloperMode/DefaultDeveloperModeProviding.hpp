#pragma once

#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderDeveloperMode/DeveloperModeProviding.hpp"

namespace kivo::provider_developer_mode {

// The in-memory developer-mode flag. The service holds its listeners weakly: the caller's handle is
// the only strong reference to a callback. A listener that changes the flag from its callback causes
// a nested delivery before the outer one goes on; one registered during a delivery waits for the
// next event.
class DefaultDeveloperModeProviding final : public DeveloperModeProviding {
 public:
  explicit DefaultDeveloperModeProviding(bool isEnabled) : isEnabled_(isEnabled) {}

  bool isEnabled() const override;
  void setEnabled(bool enabled) override;
  void toggle() override;
  [[nodiscard]] std::shared_ptr<DeveloperModeProvidingObserverHandle> observe(Observer callback) override;

 private:
  void store(bool enabled);

  bool isEnabled_;
  platform::observation::WeakObserverList<DeveloperModeProvidingEvent> observers_;
};

}  // namespace kivo::provider_developer_mode

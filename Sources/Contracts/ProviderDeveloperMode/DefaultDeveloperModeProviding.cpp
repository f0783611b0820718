/*
 * Keeps the developer-mode flag in memory and tells listeners about changes. Both setEnabled and
 * toggle end in store(), and each public method first asserts that it runs on the main actor.
 */
#include "ProviderDeveloperMode/DefaultDeveloperModeProviding.hpp"

#include "Platform/Async/MainActor.hpp"

namespace kivo::provider_developer_mode {

using platform::async::assertMainActor;

bool DefaultDeveloperModeProviding::isEnabled() const {
  assertMainActor("DefaultDeveloperModeProviding::isEnabled");
  return isEnabled_;
}

void DefaultDeveloperModeProviding::setEnabled(bool enabled) {
  assertMainActor("DefaultDeveloperModeProviding::setEnabled");
  if (enabled != isEnabled_) store(enabled);
}

void DefaultDeveloperModeProviding::toggle() {
  assertMainActor("DefaultDeveloperModeProviding::toggle");
  store(!isEnabled_);
}

std::shared_ptr<DeveloperModeProvidingObserverHandle> DefaultDeveloperModeProviding::observe(Observer callback) {
  assertMainActor("DefaultDeveloperModeProviding::observe");
  return observers_.add(std::move(callback));
}

// The flag is set before the listeners run, so one that calls isEnabled() reads the new value.
void DefaultDeveloperModeProviding::store(bool enabled) {
  isEnabled_ = enabled;
  observers_.notify(DeveloperModeProvidingEvent::enabledChanged(enabled));
}

}  // namespace kivo::provider_developer_mode

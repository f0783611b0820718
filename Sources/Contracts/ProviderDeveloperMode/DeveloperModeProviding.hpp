#pragma once

#include <functional>
#include <memory>

#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_developer_mode {

// The one event of the developer-mode flag: it changed, to `isEnabled`.
struct DeveloperModeProvidingEvent {
  static DeveloperModeProvidingEvent enabledChanged(bool isEnabled) { return {isEnabled}; }

  bool isEnabled = false;
  friend bool operator==(const DeveloperModeProvidingEvent&, const DeveloperModeProvidingEvent&) = default;
};

// Ends one observation on cancel() (again: nothing); releasing the handle ends it too.
using DeveloperModeProvidingObserverHandle = platform::observation::ObservationHandle;

// A handle that observes nothing.
using NoopDeveloperModeProvidingObserverHandle = platform::observation::NoopObservationHandle;

// The process-wide developer-mode switch. It is not stored: every run starts with it off. Main actor
// only; listeners are called there, synchronously, inside the operation that changed the flag and
// after it changed.
class DeveloperModeProviding {
 public:
  using Observer = std::function<void(const DeveloperModeProvidingEvent&)>;

  virtual ~DeveloperModeProviding() = default;

  virtual bool isEnabled() const = 0;
  // Sends enabledChanged only when the value differs.
  virtual void setEnabled(bool enabled) = 0;
  // Inverts the flag and always sends enabledChanged.
  virtual void toggle() = 0;
  // Listeners are called in registration order until their handle is cancelled or released.
  [[nodiscard]] virtual std::shared_ptr<DeveloperModeProvidingObserverHandle> observe(Observer callback) = 0;
};

}  // namespace kivo::provider_developer_mode

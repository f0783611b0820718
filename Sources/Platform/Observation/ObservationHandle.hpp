#pragma once

namespace kivo::platform::observation {

// What a service hands back for one observation. cancel() ends it: no later delivery reaches it.
// Whether a delivery already running still calls it, and whether releasing the handle ends it
// too, depends on the list that made it (see WeakObserverList and ObserverMap). Main actor only,
// unless the service that made it says otherwise.
class ObservationHandle {
 public:
  virtual ~ObservationHandle() = default;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

}  // namespace kivo::platform::observation

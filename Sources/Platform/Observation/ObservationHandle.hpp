#pragma once

namespace kivo::platform::observation {

// What a service hands back for one observation. cancel() ends it at once: a callback not yet
// reached in a delivery that is running is skipped. Whether releasing the handle ends it too depends
// on the list that made it (see WeakObserverList and ObserverMap). Main actor only.
class ObservationHandle {
 public:
  virtual ~ObservationHandle() = default;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

}  // namespace kivo::platform::observation

#pragma once

#include <functional>
#include <memory>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderIdleTime/IdleActivity.hpp"
#include "ProviderIdleTime/IdleInferenceRecords.hpp"

namespace kivo::provider_idle_time {

// What an observer is told: a new snapshot has been computed and stored.
enum class IdleTimeProvidingEvent { snapshotChanged };

// Ends the observation it was returned for. Releasing it without cancel() leaves the observation
// in place. Like observe, it may be used on any thread; it is not guarded, so one place at a time.
using IdleTimeProvidingObserverHandle = platform::observation::ObservationHandle;

// The handle of an implementation that registers nothing.
using NoopIdleTimeProvidingObserverHandle = platform::observation::NoopObservationHandle;

// The service through which the system reports user activity and asks whether the user is likely
// to be away. Implementations are actors: the asynchronous operations run on the implementation's
// own executor and report no failure; observe may be called from any thread, and its handler may
// be called on any thread.
class IdleTimeProviding {
 public:
  template <class T>
  using Task = platform::async::Task<T>;
  using Handler = std::function<void(IdleTimeProvidingEvent)>;

  virtual ~IdleTimeProviding() = default;

  // One user activity at an instant; an implementation may drop it.
  virtual Task<void> record(IdleActivityKind kind, platform::foundation::Date at) = 0;
  // The current view of the user's rest window, computed fresh or from a cache.
  virtual Task<IdleInferenceSnapshot> snapshot(platform::foundation::Date now) = 0;
  // Whether the user is likely to be away for `duration` seconds from `at`.
  virtual Task<IdlePrediction> predict(double duration, platform::foundation::Date at) = 0;
  // Default: the handler is ignored and never called.
  virtual std::shared_ptr<IdleTimeProvidingObserverHandle> observe(Handler handler);

  // The same with the current time.
  Task<void> record(IdleActivityKind kind) { return record(kind, platform::foundation::Date::now()); }
  Task<IdleInferenceSnapshot> snapshot() { return snapshot(platform::foundation::Date::now()); }
  Task<IdlePrediction> predict(double duration) { return predict(duration, platform::foundation::Date::now()); }
};

}  // namespace kivo::provider_idle_time

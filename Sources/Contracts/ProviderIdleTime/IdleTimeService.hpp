#pragma once

#include <map>
#include <memory>
#include <optional>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "ProviderIdleTime/IdleActivityStore.hpp"
#include "ProviderIdleTime/IdleTimeProviding.hpp"
#include "ProviderIdleTime/RestWindowInferencer.hpp"

namespace kivo::provider_idle_time {

// The service's observer handle: cancel() runs its action once; later calls do nothing.
using IdleTimeServiceObserverHandle = platform::observation::CancelOnceHandle;

// Records user activity in the store's log (a kind again only after its minimum recording
// interval), keeps the snapshot of the rest-window inference fresh in memory and in
// "snapshot.json", tells observers of each new snapshot through the process-wide change center and
// predicts absences from the snapshot's window. An actor: its state changes on its own executor
// and the file work on the store's; while one call waits for the store another may run, so two
// refreshes can overlap and the last to finish stays in the cache. Failures are logged at error
// level and never reach the caller.
//
// Event time, not the clock, drives it: a refresh happens at most every 600 s of event time, the
// snapshot is stamped with the instant of the event that caused it, and it is served from memory
// for 6 hours after that.
class IdleTimeService final : public IdleTimeProviding, public std::enable_shared_from_this<IdleTimeService> {
 public:
  static constexpr double minimumPredictionConfidence = 0.7;
  static constexpr double minimumRefreshInterval = 600;
  static constexpr double snapshotLifetime = 21600;

  // `calendar`: the calendar the look-back of 35 days and the predictions' window tests use.
  static std::shared_ptr<IdleTimeService> make(
      std::shared_ptr<IdleActivityStore> store, RestWindowInferencer inferencer,
      platform::foundation::Calendar calendar = platform::foundation::Calendar::current());
  // A process-wide service over IdleActivityStore::shared(), created on first use; the server does
  // not use it.
  static const std::shared_ptr<IdleTimeService>& shared();

  IdleTimeService(std::shared_ptr<IdleActivityStore> store, RestWindowInferencer inferencer,
                  platform::foundation::Calendar calendar);

  const std::shared_ptr<IdleActivityStore>& store() const noexcept { return store_; }

  using IdleTimeProviding::predict;
  using IdleTimeProviding::record;
  using IdleTimeProviding::snapshot;

  Task<void> record(IdleActivityKind kind, platform::foundation::Date at) override;
  Task<IdleInferenceSnapshot> snapshot(platform::foundation::Date now) override;
  Task<IdlePrediction> predict(double duration, platform::foundation::Date at) override;
  // Registers with the shared change center; callable from any thread.
  std::shared_ptr<IdleTimeProvidingObserverHandle> observe(Handler handler) override;

  // Drops the log's events more than 35 days before `at`.
  Task<void> pruneEvents(platform::foundation::Date at);
  // Infers a new snapshot over the last 35 days, saves, caches and announces it; unless forced,
  // only when the last refresh is at least 600 s earlier than `now`.
  Task<void> refreshSnapshot(platform::foundation::Date now, bool force);

 private:
  platform::foundation::Date lookBackStart(platform::foundation::Date reference) const;

  const std::shared_ptr<IdleActivityStore> store_;
  const RestWindowInferencer inferencer_;
  const platform::foundation::Calendar calendar_;
  const platform::async::SerialExecutorPtr executor_;
  // On executor_ only.
  std::map<IdleActivityKind, platform::foundation::Date> lastRecordedAtByKind_;
  std::optional<platform::foundation::Date> lastInferenceAt_;
  std::optional<IdleInferenceSnapshot> cachedSnapshot_;
};

}  // namespace kivo::provider_idle_time

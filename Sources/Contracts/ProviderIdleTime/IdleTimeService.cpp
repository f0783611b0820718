/*
 * Turns reported activity into stored events and refreshed snapshots, and answers absence
 * questions from them. A recorded event passes a per-kind throttle, is appended, and is followed
 * by pruning and an unforced refresh, which reads the log back, infers, saves, caches and
 * announces. A query looks in memory, then in the store, and forces a refresh only when neither
 * holds a fresh snapshot. The mutable members are touched only inside jobs given to executor_, so
 * code between two waits must not read them directly.
 */
#include "ProviderIdleTime/IdleTimeService.hpp"

#include <exception>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderIdleTime/IdleTimeSnapshotChangeCenter.hpp"

namespace kivo::provider_idle_time {

using platform::foundation::Calendar;
using platform::foundation::Date;
using platform::foundation::UUID;

namespace {

constexpr double lookBackFallbackSeconds = 35 * 86400.0;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.provider-idle-time", "IdleTimeService");
  return instance;
}

std::string describe(const std::exception_ptr& error) {
  return platform::async::errorMessage(error).value_or("unknown error");
}

// The limit is exclusive: an age of 21599 s is fresh, 21600 s is not. A `now` before generatedAt
// gives a negative age and counts as fresh.
bool isFresh(const IdleInferenceSnapshot& snapshot, Date now) {
  return snapshot.restWindow && now - snapshot.restWindow->generatedAt < IdleTimeService::snapshotLifetime;
}

}  // namespace

// The inferencer brings its own calendar, which yields the window's minutes, while `calendar`
// tests them in predict. Both need the same time zone, or the minutes are compared with another
// local clock.
std::shared_ptr<IdleTimeService> IdleTimeService::make(std::shared_ptr<IdleActivityStore> store,
                                                       RestWindowInferencer inferencer, Calendar calendar) {
  return std::make_shared<IdleTimeService>(std::move(store), inferencer, calendar);
}

const std::shared_ptr<IdleTimeService>& IdleTimeService::shared() {
  static const auto service = make(IdleActivityStore::shared(), RestWindowInferencer(Calendar::current()));
  return service;
}

IdleTimeService::IdleTimeService(std::shared_ptr<IdleActivityStore> store, RestWindowInferencer inferencer,
                                 Calendar calendar)
    : store_(std::move(store)),
      inferencer_(inferencer),
      calendar_(calendar),
      executor_(platform::async::SerialExecutor::make("com.vorlane.kivo.provider-idle-time.service")) {}

Date IdleTimeService::lookBackStart(Date reference) const {
  // Calendar days can last 23 or 25 hours when clocks change, so the fixed seconds serve only when
  // the calendar gives no date. Pruning and reading share this start.
  return calendar_.addingDays(reference, -RestWindowInferencer::lookBackDays)
      .value_or(reference - lookBackFallbackSeconds);
}

IdleTimeService::Task<void> IdleTimeService::record(IdleActivityKind kind, Date at) {
  auto self = shared_from_this();
  // Test and update form one job, so two overlapping calls cannot both be admitted for the same
  // kind. The time is kept before the append, so a failed write still uses up the interval.
  auto admit = [self, kind, at] {
    const auto last = self->lastRecordedAtByKind_.find(kind);
    if (last != self->lastRecordedAtByKind_.end() && at - last->second < minimumRecordingInterval(kind)) return false;
    self->lastRecordedAtByKind_[kind] = at;
    return true;
  };
  const bool admitted = co_await executor_->perform(std::move(admit));
  if (!admitted) co_return;

  const IdleActivityEvent event{UUID::random(), at, kind};
  std::exception_ptr failure;
  try {
    co_await store_->append(event);
    co_await pruneEvents(at);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger().error("IdleTimeService failed to record activity: ", platform::log::priv(describe(failure)));
    co_return;
  }
  // Reached only when both append and prune succeeded.
  co_await refreshSnapshot(at, false);
}

IdleTimeService::Task<void> IdleTimeService::pruneEvents(Date at) {
  const Date cutoff = lookBackStart(at);
  co_await store_->prune(cutoff);
}

IdleTimeService::Task<void> IdleTimeService::refreshSnapshot(Date now, bool force) {
  auto self = shared_from_this();
  if (!force) {
    // With no earlier refresh this is due at once; 599 s after the last one it is not, 600 s after
    // it is. An event dated before the last refresh is not due either.
    auto due = [self, now] { return !self->lastInferenceAt_ || !(now - *self->lastInferenceAt_ < minimumRefreshInterval); };
    const bool isDue = co_await executor_->perform(std::move(due));
    if (!isDue) co_return;
  }
  const std::vector<IdleActivityEvent> events = co_await store_->events(lookBackStart(now));
  // Capturing `events` by reference works because this coroutine's frame holds the vector until
  // the awaited job is done.
  auto infer = [self, &events, now] { return self->inferencer_.infer(events, now); };
  IdleInferenceSnapshot snapshot = co_await executor_->perform(std::move(infer));

  std::exception_ptr failure;
  try {
    co_await store_->saveSnapshot(snapshot);
  } catch (...) {
    failure = std::current_exception();
  }
  // Leaving before `keep` runs preserves the old cache and lastInferenceAt_, so a failed save does
  // not delay the next attempt by 600 s.
  if (failure) {
    logger().error("IdleTimeService failed to refresh snapshot: ", platform::log::priv(describe(failure)));
    co_return;
  }
  // The cache is set before observers hear of it. They are called on executor_, so a callback must
  // not block waiting for an answer from this service.
  auto keep = [self, &snapshot, now] {
    self->cachedSnapshot_ = snapshot;
    self->lastInferenceAt_ = now;
    IdleTimeSnapshotChangeCenter::shared()->notify();
  };
  co_await executor_->perform(std::move(keep));
}

IdleTimeService::Task<IdleInferenceSnapshot> IdleTimeService::snapshot(Date now) {
  auto self = shared_from_this();
  auto cached = [self, now]() -> std::optional<IdleInferenceSnapshot> {
    if (self->cachedSnapshot_ && isFresh(*self->cachedSnapshot_, now)) return self->cachedSnapshot_;
    return std::nullopt;
  };
  std::optional<IdleInferenceSnapshot> served = co_await executor_->perform(std::move(cached));
  if (served) co_return std::move(*served);

  std::optional<IdleInferenceSnapshot> loaded = co_await store_->loadSnapshot();
  if (loaded && isFresh(*loaded, now)) {
    // Loading leaves lastInferenceAt_ alone and announces nothing, so the next admitted event can
    // still cause a refresh.
    auto keep = [self, &loaded] { self->cachedSnapshot_ = loaded; };
    co_await executor_->perform(std::move(keep));
    co_return std::move(*loaded);
  }

  co_await refreshSnapshot(now, true);
  // After a failed save an older cached snapshot may be all there is; without one, inferring from
  // no events yields the default window with confidence 0.
  auto current = [self, now] {
    if (self->cachedSnapshot_) return *self->cachedSnapshot_;
    return self->inferencer_.infer({}, now);
  };
  co_return co_await executor_->perform(std::move(current));
}

IdleTimeService::Task<IdlePrediction> IdleTimeService::predict(double duration, Date at) {
  auto self = shared_from_this();  // calendar_ is read after the wait
  const IdleInferenceSnapshot current = co_await snapshot(at);
  const std::optional<RestWindow>& window = current.restWindow;
  const double confidence = window ? window->confidence : 0;
  // The window test comes first because the later terms dereference it. A window at 0.65 is
  // reported with its confidence, yet the answer stays false.
  const bool likelyIdle = window && duration > 0 && window->source != RestWindowSource::defaultFallback &&
                          window->confidence >= minimumPredictionConfidence && window->covers(at, duration, calendar_);
  co_return IdlePrediction{at, duration, likelyIdle, confidence, window};
}

std::shared_ptr<IdleTimeProvidingObserverHandle> IdleTimeService::observe(Handler handler) {
  auto changes = IdleTimeSnapshotChangeCenter::shared()->observe(
      [handler = std::move(handler)] { handler(IdleTimeProvidingEvent::snapshotChanged); });
  return std::make_shared<IdleTimeServiceObserverHandle>([changes] { changes->cancel(); });
}

}  // namespace kivo::provider_idle_time

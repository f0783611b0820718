#include "ProviderIdleTime/DefaultIdleTimeProviding.hpp"

namespace kivo::provider_idle_time {

using platform::foundation::Date;

DefaultIdleTimeProviding::Task<void> DefaultIdleTimeProviding::record(IdleActivityKind, Date at) {
  std::lock_guard guard(lock_);
  lastActivityAt_ = at;
  co_return;
}

DefaultIdleTimeProviding::Task<IdleInferenceSnapshot> DefaultIdleTimeProviding::snapshot(Date) {
  IdleInferenceSnapshot result;
  {
    std::lock_guard guard(lock_);
    result.lastActivityAt = lastActivityAt_;
  }
  co_return result;
}

DefaultIdleTimeProviding::Task<IdlePrediction> DefaultIdleTimeProviding::predict(double duration, Date at) {
  co_return IdlePrediction{at, duration, false, 0, std::nullopt};
}

}  // namespace kivo::provider_idle_time

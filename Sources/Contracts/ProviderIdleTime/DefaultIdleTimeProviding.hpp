#pragma once

#include <mutex>
#include <optional>

#include "ProviderIdleTime/IdleTimeProviding.hpp"

namespace kivo::provider_idle_time {

// The in-memory stand-by of the idle-time contract, which learns nothing: it remembers only the
// instant of the last activity, its snapshot has no window and no scores, it never predicts an
// absence and its observers are never called.
class DefaultIdleTimeProviding final : public IdleTimeProviding {
 public:
  using IdleTimeProviding::predict;
  using IdleTimeProviding::record;
  using IdleTimeProviding::snapshot;

  Task<void> record(IdleActivityKind kind, platform::foundation::Date at) override;
  Task<IdleInferenceSnapshot> snapshot(platform::foundation::Date now) override;
  Task<IdlePrediction> predict(double duration, platform::foundation::Date at) override;

 private:
  std::mutex lock_;
  std::optional<platform::foundation::Date> lastActivityAt_;
};

}  // namespace kivo::provider_idle_time

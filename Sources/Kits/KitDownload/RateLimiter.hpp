#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_download {

// Caps the byte rate of downloads with a token bucket. Any number of tasks on any executors may
// acquire at once; the lock is held only for arithmetic, never across a wait. Waiters poll at most
// every 100 ms, so a change of the rate (or a cancellation) reaches them within one such pause.
//
// The bucket holds at most max(rate, request) tokens, so a request larger than one second's worth
// passes once the bucket has filled to its size. An absent, zero or negative rate is unlimited.
class RateLimiter {
 public:
  using Clock = std::function<platform::async::TimePoint()>;

  // Starts with one second's worth of tokens. `clock` is the monotonic clock the bucket refills
  // by (the continuous clock unless a test gives its own); the pauses use the waiting task's
  // executor clock.
  explicit RateLimiter(std::optional<std::int64_t> bytesPerSecond = std::nullopt, Clock clock = {});

  // A process-wide limiter without a limit.
  static RateLimiter& shared();

  std::optional<std::int64_t> bytesPerSecond() const;
  // Stores the rate and refills the bucket to one second of it; the refill clock restarts.
  void setBytesPerSecond(std::optional<std::int64_t> bytesPerSecond);

  // Returns when `bytes` may pass; throws CancellationError when the task is cancelled first.
  platform::async::Task<void> acquire(std::int64_t bytes);

  double availableTokens() const;

 private:
  platform::async::TimePoint now() const;

  mutable std::mutex lock_;
  std::optional<std::int64_t> bytesPerSecond_;
  double availableTokens_ = 0;
  platform::async::TimePoint lastRefillTime_;
  Clock clock_;
};

}  // namespace kivo::kit_download

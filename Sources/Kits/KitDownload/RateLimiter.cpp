#include "KitDownload/RateLimiter.hpp"

#include <algorithm>
#include <chrono>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Sleep.hpp"

namespace kivo::kit_download {

namespace async = platform::async;

RateLimiter::RateLimiter(std::optional<std::int64_t> bytesPerSecond, Clock clock)
    : bytesPerSecond_(bytesPerSecond),
      availableTokens_(bytesPerSecond ? static_cast<double>(*bytesPerSecond) : 0.0),
      clock_(std::move(clock)) {
  lastRefillTime_ = now();
}

RateLimiter& RateLimiter::shared() {
  static RateLimiter limiter;
  return limiter;
}

async::TimePoint RateLimiter::now() const { return clock_ ? clock_() : async::ContinuousClock::now(); }

std::optional<std::int64_t> RateLimiter::bytesPerSecond() const {
  std::lock_guard guard(lock_);
  return bytesPerSecond_;
}

void RateLimiter::setBytesPerSecond(std::optional<std::int64_t> bytesPerSecond) {
  std::lock_guard guard(lock_);
  bytesPerSecond_ = bytesPerSecond;
  availableTokens_ = bytesPerSecond ? static_cast<double>(*bytesPerSecond) : 0.0;
  lastRefillTime_ = now();
}

double RateLimiter::availableTokens() const {
  std::lock_guard guard(lock_);
  return availableTokens_;
}

async::Task<void> RateLimiter::acquire(std::int64_t bytes) {
  if (bytes < 1) {
    async::checkCancellation();
    co_return;
  }
  while (true) {
    async::checkCancellation();
    std::chrono::duration<double> wait{};
    {
      std::lock_guard guard(lock_);
      if (!bytesPerSecond_ || *bytesPerSecond_ < 1) co_return;
      const double rate = static_cast<double>(*bytesPerSecond_);
      const auto current = now();
      const double elapsed = std::chrono::duration<double>(current - lastRefillTime_).count();
      const double capacity = std::max(rate, static_cast<double>(bytes));
      availableTokens_ = std::min(availableTokens_ + std::max(0.0, elapsed) * rate, capacity);
      lastRefillTime_ = current;
      if (availableTokens_ >= static_cast<double>(bytes)) {
        availableTokens_ -= static_cast<double>(bytes);
        co_return;
      }
      wait = std::chrono::duration<double>((static_cast<double>(bytes) - availableTokens_) / rate);
    }
    const auto pause = std::min<std::chrono::duration<double>>(wait, std::chrono::milliseconds(100));
    co_await async::sleepFor(pause);
  }
}

}  // namespace kivo::kit_download

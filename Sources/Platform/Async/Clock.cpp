#include "Platform/Async/Clock.hpp"

#include <time.h>

namespace kivo::platform::async {

ContinuousClock::time_point ContinuousClock::now() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(duration(static_cast<rep>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
}

TimePoint deadlineAfter(TimePoint now, Duration d) noexcept {
  const auto base = now.time_since_epoch().count();
  const auto add = d.count();
  if (add > 0 && base > Duration::max().count() - add) return TimePoint::max();
  if (add < 0 && base < Duration::min().count() - add) return TimePoint::min();
  return now + d;
}

}  // namespace kivo::platform::async

#pragma once

#include <chrono>
#include <cstdint>

namespace kivo::platform::async {

// A monotonic clock that keeps counting while the machine is suspended (CLOCK_BOOTTIME), so that
// time-outs and sleeps measure real elapsed time.
struct ContinuousClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ContinuousClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using Duration = ContinuousClock::duration;
using TimePoint = ContinuousClock::time_point;

// Saturating conversion of any chrono duration to the clock's duration (huge values do not overflow).
template <class Rep, class Period>
constexpr Duration toDuration(std::chrono::duration<Rep, Period> d) {
  using Target = Duration;
  using Wide = std::chrono::duration<long double, std::nano>;
  const auto wide = std::chrono::duration_cast<Wide>(d).count();
  if (wide >= static_cast<long double>(Target::max().count())) return Target::max();
  if (wide <= static_cast<long double>(Target::min().count())) return Target::min();
  return std::chrono::duration_cast<Target>(d);
}

// now + d, saturating at the clock's limits.
TimePoint deadlineAfter(TimePoint now, Duration d) noexcept;

}  // namespace kivo::platform::async

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "ProviderIdleTime/IdleActivity.hpp"
#include "ProviderIdleTime/IdleInferenceRecords.hpp"

namespace kivo::provider_idle_time {

// Which events one inference pass uses.
enum class IdleInferenceProfile { weekday, weekend, global };
// The observed days that give a profile full coverage: 14, 6 and 14.
int targetDayCount(IdleInferenceProfile profile) noexcept;

// Turns the recent activity log into a snapshot: the daily rest window (the quietest circular run
// of 12 to 20 half-hour buckets in the activity profile), how far it can be trusted, and the
// profile itself. It learns from the day type of `now` (weekdays or weekends) first, then from all
// days, and falls back to a fixed night window when neither is trustworthy. A pure computation: it
// keeps nothing between calls and may run on any thread. Every calendar question (whole days
// between instants, weekends, start of day, time of day) is asked of its calendar.
class RestWindowInferencer {
 public:
  static constexpr int bucketCount = 48;
  static constexpr int bucketMinutes = 30;
  static constexpr int lookBackDays = 35;
  static constexpr double acceptedConfidence = 0.45;

  explicit RestWindowInferencer(platform::foundation::Calendar calendar) : calendar_(calendar) {}

  const platform::foundation::Calendar& calendar() const noexcept { return calendar_; }

  // Always has a rest window.
  IdleInferenceSnapshot infer(const std::vector<IdleActivityEvent>& events, platform::foundation::Date now) const;

  // The steps of one pass.
  IdleInferenceSnapshot makeSnapshot(const std::vector<IdleActivityEvent>& events,
                                     const std::vector<IdleActivityEvent>& allEvents, platform::foundation::Date now,
                                     IdleInferenceProfile profile) const;
  // 48 scores: each event adds exp(age in whole days / -14) times its kind's weight to the bucket
  // of its time of day; events more than 21 days old add nothing.
  std::vector<double> bucketScores(const std::vector<IdleActivityEvent>& events,
                                   platform::foundation::Date now) const;
  std::int64_t observedDayCount(const std::vector<IdleActivityEvent>& events) const;
  static std::optional<platform::foundation::Date> latestTimestamp(const std::vector<IdleActivityEvent>& events);

  struct Window {
    int start = 0;
    int length = 0;
    double insideMean = 0;
    double outsideMean = 0;
    double score = 0;
  };
  // The candidate with the lowest score; ties keep the earliest start and then the shortest length.
  static Window bestWindow(const std::vector<double>& scores);
  // How close the best starts of the single days (with at least two events) lie to `start`.
  double stability(const std::vector<IdleActivityEvent>& events, int start, platform::foundation::Date now) const;

 private:
  platform::foundation::Calendar calendar_;
};

}  // namespace kivo::provider_idle_time

/*
 * Finds the daily rest window by scoring half-hour buckets of activity and searching them for the
 * quietest circular run. One pass selects events, builds the scores, picks the best window and
 * blends coverage, contrast and stability into a confidence. The first pass uses days of the same
 * type as `now`, the second all recent days; if neither reaches the accepted confidence, a fixed
 * window takes their place. The stability step runs the same scoring and search again on single
 * days.
 */
#include "ProviderIdleTime/RestWindowInferencer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace kivo::provider_idle_time {

using platform::foundation::Calendar;
using platform::foundation::Date;
using Events = std::vector<IdleActivityEvent>;

namespace {

// Lengths count half-hour buckets: 6 hours at least, 10 at most, 8 preferred.
constexpr int shortestWindow = 12;
constexpr int longestWindow = 20;
constexpr int preferredWindow = 16;
constexpr double lengthPenalty = 0.05;
constexpr double contrastReward = 0.7;
constexpr int scoredAgeDays = 21;
constexpr double decayDays = 14;
constexpr double stabilityScale = 12;
constexpr double stabilityWithoutDays = 0.25;

RestWindowSource sourceOf(IdleInferenceProfile profile) {
  switch (profile) {
    case IdleInferenceProfile::weekday:
      return RestWindowSource::weekday;
    case IdleInferenceProfile::weekend:
      return RestWindowSource::weekend;
    case IdleInferenceProfile::global:
      return RestWindowSource::globalFallback;
  }
  return RestWindowSource::globalFallback;
}

bool accepted(const IdleInferenceSnapshot& snapshot) {
  return snapshot.restWindow && snapshot.restWindow->confidence >= RestWindowInferencer::acceptedConfidence;
}

}  // namespace

int targetDayCount(IdleInferenceProfile profile) noexcept { return profile == IdleInferenceProfile::weekend ? 6 : 14; }

IdleInferenceSnapshot RestWindowInferencer::infer(const Events& events, Date now) const {
  Events recent;
  for (const IdleActivityEvent& event : events) {
    // Events whose age is unknown, negative or above 35 days are left out of both passes.
    const auto age = calendar_.wholeDays(event.timestamp, now);
    if (age && *age >= 0 && *age <= lookBackDays) recent.push_back(event);
  }
  const bool weekend = calendar_.isDateInWeekend(now);
  Events selected;
  for (const IdleActivityEvent& event : recent) {
    if (calendar_.isDateInWeekend(event.timestamp) == weekend) selected.push_back(event);
  }
  const auto profile = weekend ? IdleInferenceProfile::weekend : IdleInferenceProfile::weekday;
  // `recent` goes along so that lastActivityAt covers both day types, although the scores and
  // counts use only the selected one.
  IdleInferenceSnapshot snapshot = makeSnapshot(selected, recent, now, profile);
  if (accepted(snapshot)) return snapshot;
  snapshot = makeSnapshot(recent, recent, now, IdleInferenceProfile::global);
  if (accepted(snapshot)) return snapshot;
  // The fixed night window over the global pass's profile and counts.
  snapshot.restWindow = RestWindow{1350, 450, 0, RestWindowSource::defaultFallback, now};
  // Cleared to agree with the window's confidence of 0. Its minutes 1350 and 450 mean 22:30 to
  // 07:30.
  snapshot.confidenceBreakdown = ConfidenceBreakdown::zero;
  return snapshot;
}

IdleInferenceSnapshot RestWindowInferencer::makeSnapshot(const Events& events, const Events& allEvents, Date now,
                                                         IdleInferenceProfile profile) const {
  IdleInferenceSnapshot snapshot;
  snapshot.bucketScores = bucketScores(events, now);
  snapshot.observedDayCount = observedDayCount(events);
  snapshot.eventCount = static_cast<std::int64_t>(events.size());
  snapshot.lastActivityAt = latestTimestamp(allEvents);
  snapshot.confidenceBreakdown = ConfidenceBreakdown::zero;
  // Without a window the pass cannot be accepted, so infer moves on to its next stage.
  if (events.empty() || snapshot.observedDayCount == 0) return snapshot;

  const Window best = bestWindow(snapshot.bucketScores);
  const double coverage =
      std::min(static_cast<double>(snapshot.observedDayCount) / targetDayCount(profile), 1.0);
  double contrast = 0;
  // Guards the division when nothing happens outside the window. Means of 2 outside and 0.5 inside
  // give a contrast of 0.75.
  if (best.outsideMean > 0) {
    contrast = std::clamp((best.outsideMean - best.insideMean) / best.outsideMean, 0.0, 1.0);
  }
  const double steadiness = stability(events, best.start, now);
  // Seven of 14 days, contrast 0.8 and steadiness 0.5 give 0.175 + 0.36 + 0.1 = 0.635: accepted
  // here, but below the 0.7 that a prediction needs.
  double confidence = 0.35 * coverage + 0.45 * contrast + 0.2 * steadiness;
  // Written as a negation so that NaN becomes 0 as well; `confidence < 0` would let it through.
  if (!(confidence >= 0)) confidence = 0;
  confidence = std::min(confidence, 1.0);
  // The end wraps at midnight: start 46 with length 16 gives bucket 62 % 48 = 14, so the window
  // runs from minute 1380 to 420, 23:00 to 07:00.
  snapshot.restWindow = RestWindow{best.start * bucketMinutes,
                                   (best.start + best.length) % bucketCount * bucketMinutes,
                                   confidence,
                                   sourceOf(profile),
                                   now};
  snapshot.confidenceBreakdown = ConfidenceBreakdown{coverage, contrast, steadiness};
  return snapshot;
}

std::vector<double> RestWindowInferencer::bucketScores(const Events& events, Date now) const {
  std::vector<double> scores(bucketCount, 0.0);
  for (const IdleActivityEvent& event : events) {
    // An unknown or negative age counts as today, with full weight.
    const std::int64_t age = std::max<std::int64_t>(calendar_.wholeDays(event.timestamp, now).value_or(0), 0);
    // Older events still count towards observedDayCount and eventCount.
    if (age > scoredAgeDays) continue;
    const auto time = calendar_.timeOfDay(event.timestamp).value_or(Calendar::TimeOfDay{});
    const int minute = time.hour * 60 + time.minute;
    const int bucket = std::clamp(minute / bucketMinutes, 0, bucketCount - 1);
    // An event 14 days old keeps about 37 percent of its weight, one 21 days old about 22 percent.
    scores[static_cast<std::size_t>(bucket)] += std::exp(static_cast<double>(age) / -decayDays) * weight(event.kind);
  }
  return scores;
}

std::int64_t RestWindowInferencer::observedDayCount(const Events& events) const {
  // Keyed by start of day, so many events on one day count once.
  std::set<Date> days;
  for (const IdleActivityEvent& event : events) {
    if (const auto day = calendar_.startOfDay(event.timestamp)) days.insert(*day);
  }
  return static_cast<std::int64_t>(days.size());
}

std::optional<Date> RestWindowInferencer::latestTimestamp(const Events& events) {
  std::optional<Date> latest;
  for (const IdleActivityEvent& event : events) {
    if (!latest || event.timestamp > *latest) latest = event.timestamp;
  }
  return latest;
}

// Tries all 48 starts with 9 lengths each. `scores` should have 48 entries, because the outside
// mean divides by bucketCount while the wrap uses the real size.
RestWindowInferencer::Window RestWindowInferencer::bestWindow(const std::vector<double>& scores) {
  double total = 0;
  for (const double score : scores) total += score;
  const std::size_t count = scores.size();
  std::optional<Window> best;
  for (int start = 0; start < bucketCount; ++start) {
    for (int length = shortestWindow; length <= longestWindow; ++length) {
      double inside = 0;
      // The modulo carries a run past midnight; the count test avoids a modulo by zero for an
      // empty vector.
      for (int k = 0; k < length && count > 0; ++k) inside += scores[static_cast<std::size_t>(start + k) % count];
      const double insideMean = inside / length;
      const double outsideMean = (total - inside) / (bucketCount - length);
      const double excess = outsideMean - insideMean;
      // Low is good. With means of 0.1 inside and 0.5 outside, length 16 scores 0.1 - 0.28 =
      // -0.18, while length 14 adds a penalty of 0.1 and scores -0.08.
      const double score = insideMean - contrastReward * (excess > 0 ? excess : 0.0) +
                           lengthPenalty * std::abs(length - preferredWindow);
      if (!best || score < best->score) best = Window{start, length, insideMean, outsideMean, score};
    }
  }
  return *best;
}

double RestWindowInferencer::stability(const Events& events, int start, Date now) const {
  std::map<Date, Events> days;
  for (const IdleActivityEvent& event : events) {
    if (const auto day = calendar_.startOfDay(event.timestamp)) days[*day].push_back(event);
  }
  int distances = 0;
  int groups = 0;
  for (const auto& [day, dayEvents] : days) {
    // A single event leaves many equally quiet windows, so the tie rule rather than habit would
    // pick the start.
    if (dayEvents.size() < 2) continue;
    const int dayStart = bestWindow(bucketScores(dayEvents, now)).start;
    const int distance = std::abs(dayStart - start);
    // Takes the shorter way round the clock: starts 46 and 2 are 4 buckets apart, not 44.
    distances += std::min(distance, bucketCount - distance);
    ++groups;
  }
  if (groups == 0) return stabilityWithoutDays;
  // Integer division drops the fraction: a sum of 7 over 2 days gives 3, hence 1 - 3 / 12 = 0.75.
  // A mean of 12 buckets, six hours, or more gives 0.
  const int mean = distances / groups;
  return std::clamp(1.0 - mean / stabilityScale, 0.0, 1.0);
}

}  // namespace kivo::provider_idle_time

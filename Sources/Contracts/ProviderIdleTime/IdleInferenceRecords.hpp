#pragma once
// What the idle-time service knows and answers: the daily rest window, the snapshot of one
// inference over the activity log, the three parts of its confidence and the prediction of an
// absence. Plain values, equal field by field. JSON keys are the field names; an absent optional
// is left out when writing, and missing or null reads as absent; every other key is required and
// extra keys are ignored. A non-finite number cannot be written (platform::json::JsonError).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_idle_time {

// Which stage of the inference produced a window.
enum class RestWindowSource { weekday, weekend, globalFallback, defaultFallback };
std::string_view toString(RestWindowSource source) noexcept;
std::optional<RestWindowSource> restWindowSourceFromString(std::string_view text) noexcept;

enum class IdleConfidenceLabel { learning, medium, high };

// The daily span in which the user is usually away, in minutes from midnight: from the start to
// the end (exclusive); an end smaller than the start runs past midnight.
struct RestWindow {
  std::int64_t startMinuteOfDay = 0;
  std::int64_t endMinuteOfDay = 0;
  double confidence = 0;
  RestWindowSource source = RestWindowSource::defaultFallback;
  platform::foundation::Date generatedAt;

  // learning below a confidence of 0.45 or for the default window; high from 0.7; else medium.
  IdleConfidenceLabel confidenceLabel() const noexcept;
  // Whether the wall-clock minute of the date (hour times 60 plus minute in the calendar) lies in
  // the window. A window with equal start and end contains nothing.
  bool contains(platform::foundation::Date date, const platform::foundation::Calendar& calendar) const;
  // False for a negative duration or a start outside the window; true for a zero duration; else
  // whether the instant 0.001 s before the end is in the window too. Only the two ends are tested.
  bool covers(platform::foundation::Date start, double duration, const platform::foundation::Calendar& calendar) const;

  bool operator==(const RestWindow&) const = default;
};

struct ConfidenceBreakdown {
  double dataCoverage = 0;  // observed days against the days wanted, at most 1
  double contrast = 0;      // how much quieter the window is than the rest of the day, 0 to 1
  double stability = 0;     // how well single days agree with the overall window, 0 to 1

  static const ConfidenceBreakdown zero;

  bool operator==(const ConfidenceBreakdown&) const = default;
};

// The result of one inference over the activity log.
struct IdleInferenceSnapshot {
  std::optional<RestWindow> restWindow;
  std::int64_t observedDayCount = 0;
  std::int64_t eventCount = 0;
  std::optional<platform::foundation::Date> lastActivityAt;
  std::vector<double> bucketScores;  // one per 30 minutes from midnight (48), empty from the default service
  ConfidenceBreakdown confidenceBreakdown;

  bool operator==(const IdleInferenceSnapshot&) const = default;
};

// Whether the user is likely to be away for a whole interval.
struct IdlePrediction {
  platform::foundation::Date checkedAt;  // where the interval starts
  double duration = 0;                   // seconds
  bool isLikelyIdle = false;
  double confidence = 0;  // of the window the answer rests on; 0 without one
  std::optional<RestWindow> restWindow;

  bool operator==(const IdlePrediction&) const = default;
};

void to_json(nlohmann::json& value, const RestWindowSource& source);
void from_json(const nlohmann::json& value, RestWindowSource& source);
void to_json(nlohmann::json& value, const RestWindow& window);
void from_json(const nlohmann::json& value, RestWindow& window);
void to_json(nlohmann::json& value, const ConfidenceBreakdown& breakdown);
void from_json(const nlohmann::json& value, ConfidenceBreakdown& breakdown);
void to_json(nlohmann::json& value, const IdleInferenceSnapshot& snapshot);
void from_json(const nlohmann::json& value, IdleInferenceSnapshot& snapshot);
void to_json(nlohmann::json& value, const IdlePrediction& prediction);
void from_json(const nlohmann::json& value, IdlePrediction& prediction);

}  // namespace kivo::provider_idle_time

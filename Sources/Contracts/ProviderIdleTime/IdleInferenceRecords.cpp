#include "ProviderIdleTime/IdleInferenceRecords.hpp"

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "ProviderIdleTime/IdleDateCoding.hpp"

namespace kivo::provider_idle_time {

namespace json = platform::json;
using platform::foundation::Calendar;
using platform::foundation::Date;

namespace {

constexpr std::array allRestWindowSources{RestWindowSource::weekday, RestWindowSource::weekend,
                                          RestWindowSource::globalFallback, RestWindowSource::defaultFallback};

std::optional<Date> optionalDate(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  if (found == object.end() || found->is_null()) return std::nullopt;
  return detail::requireDate(object, key);
}

}  // namespace

const ConfidenceBreakdown ConfidenceBreakdown::zero{};

std::string_view toString(RestWindowSource source) noexcept {
  switch (source) {
    case RestWindowSource::weekday:
      return "weekday";
    case RestWindowSource::weekend:
      return "weekend";
    case RestWindowSource::globalFallback:
      return "globalFallback";
    case RestWindowSource::defaultFallback:
      return "defaultFallback";
  }
  return "defaultFallback";
}

std::optional<RestWindowSource> restWindowSourceFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allRestWindowSources, text);
}

IdleConfidenceLabel RestWindow::confidenceLabel() const noexcept {
  if (!(confidence >= 0.45) || source == RestWindowSource::defaultFallback) return IdleConfidenceLabel::learning;
  return confidence >= 0.7 ? IdleConfidenceLabel::high : IdleConfidenceLabel::medium;
}

bool RestWindow::contains(Date date, const Calendar& calendar) const {
  const auto time = calendar.timeOfDay(date).value_or(Calendar::TimeOfDay{});
  const std::int64_t minute = time.hour * 60 + time.minute;
  if (endMinuteOfDay < startMinuteOfDay) return minute >= startMinuteOfDay || minute < endMinuteOfDay;
  return minute >= startMinuteOfDay && minute < endMinuteOfDay;
}

bool RestWindow::covers(Date start, double duration, const Calendar& calendar) const {
  if (duration < 0 || !contains(start, calendar)) return false;
  if (duration == 0) return true;
  return contains(start + (duration - 0.001), calendar);
}

void to_json(nlohmann::json& value, const RestWindowSource& source) { value = std::string(toString(source)); }

void from_json(const nlohmann::json& value, RestWindowSource& source) {
  source = json::decodeRawValue<RestWindowSource>(value, restWindowSourceFromString, "RestWindowSource");
}

void to_json(nlohmann::json& value, const RestWindow& window) {
  value = json::Json::object();
  value["startMinuteOfDay"] = window.startMinuteOfDay;
  value["endMinuteOfDay"] = window.endMinuteOfDay;
  value["confidence"] = window.confidence;
  value["source"] = window.source;
  value["generatedAt"] = detail::iso8601Text(window.generatedAt);
}

void from_json(const nlohmann::json& value, RestWindow& window) {
  window.startMinuteOfDay = json::require<std::int64_t>(value, "startMinuteOfDay");
  window.endMinuteOfDay = json::require<std::int64_t>(value, "endMinuteOfDay");
  window.confidence = json::require<double>(value, "confidence");
  window.source = json::require<RestWindowSource>(value, "source");
  window.generatedAt = detail::requireDate(value, "generatedAt");
}

void to_json(nlohmann::json& value, const ConfidenceBreakdown& breakdown) {
  value = json::Json{{"dataCoverage", breakdown.dataCoverage},
                     {"contrast", breakdown.contrast},
                     {"stability", breakdown.stability}};
}

void from_json(const nlohmann::json& value, ConfidenceBreakdown& breakdown) {
  breakdown.dataCoverage = json::require<double>(value, "dataCoverage");
  breakdown.contrast = json::require<double>(value, "contrast");
  breakdown.stability = json::require<double>(value, "stability");
}

void to_json(nlohmann::json& value, const IdleInferenceSnapshot& snapshot) {
  value = json::Json::object();
  json::setOptional(value, "restWindow", snapshot.restWindow);
  value["observedDayCount"] = snapshot.observedDayCount;
  value["eventCount"] = snapshot.eventCount;
  if (snapshot.lastActivityAt) value["lastActivityAt"] = detail::iso8601Text(*snapshot.lastActivityAt);
  value["bucketScores"] = snapshot.bucketScores;
  value["confidenceBreakdown"] = snapshot.confidenceBreakdown;
}

void from_json(const nlohmann::json& value, IdleInferenceSnapshot& snapshot) {
  snapshot.restWindow = json::getOptional<RestWindow>(value, "restWindow");
  snapshot.observedDayCount = json::require<std::int64_t>(value, "observedDayCount");
  snapshot.eventCount = json::require<std::int64_t>(value, "eventCount");
  snapshot.lastActivityAt = optionalDate(value, "lastActivityAt");
  snapshot.bucketScores = json::require<std::vector<double>>(value, "bucketScores");
  snapshot.confidenceBreakdown = json::require<ConfidenceBreakdown>(value, "confidenceBreakdown");
}

void to_json(nlohmann::json& value, const IdlePrediction& prediction) {
  value = json::Json::object();
  value["checkedAt"] = detail::iso8601Text(prediction.checkedAt);
  value["duration"] = prediction.duration;
  value["isLikelyIdle"] = prediction.isLikelyIdle;
  value["confidence"] = prediction.confidence;
  json::setOptional(value, "restWindow", prediction.restWindow);
}

void from_json(const nlohmann::json& value, IdlePrediction& prediction) {
  prediction.checkedAt = detail::requireDate(value, "checkedAt");
  prediction.duration = json::require<double>(value, "duration");
  prediction.isLikelyIdle = json::require<bool>(value, "isLikelyIdle");
  prediction.confidence = json::require<double>(value, "confidence");
  prediction.restWindow = json::getOptional<RestWindow>(value, "restWindow");
}

}  // namespace kivo::provider_idle_time

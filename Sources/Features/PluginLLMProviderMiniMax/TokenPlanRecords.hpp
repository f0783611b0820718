#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::plugin_llm_provider_minimax {

// How the remaining share of a plan's interval is computed: from the service's percentage, or from
// its call counts.
enum class TokenPlanMetric { percent, count };

enum class DurationUnit { day, hour, minute, second };
std::string_view toString(DurationUnit unit);  // "day", "hour", "minute", "second"
std::optional<DurationUnit> durationUnitFromString(std::string_view text);

// One plan of the MiniMax token plan ("model_remains" entry): the allowance of the current interval
// and of the week. Times are milliseconds since 1970 except the two remaining times, which are
// whole seconds.
struct TokenPlanData {
  std::string modelName;
  std::int64_t remainingPercent = 0;
  std::int64_t intervalStatus = 0;
  std::int64_t intervalTotal = 0;  // below 1: no count limit
  std::int64_t intervalUsage = 0;
  std::int64_t startTime = 0;
  std::int64_t endTime = 0;
  std::int64_t remainsTime = 0;
  std::int64_t weeklyRemainingPercent = 0;
  std::int64_t weeklyStatus = 0;
  std::int64_t weeklyTotal = 0;
  std::int64_t weeklyUsage = 0;
  std::int64_t weeklyStartTime = 0;
  std::int64_t weeklyEndTime = 0;
  std::int64_t weeklyRemainsTime = 0;

  friend bool operator==(const TokenPlanData&, const TokenPlanData&) = default;

  // A reset: the time text of the end and the countdown text.
  using Reset = std::pair<std::string, std::string>;

  // The interval's share first (for `count`: left out when the total is below 1), then the
  // weekly percentage. No metric counts as `percent`.
  std::vector<double> remainingFractions(std::optional<TokenPlanMetric> metric) const;
  // None when the remaining time is below 1 second.
  std::optional<Reset> intervalReset() const;
  std::optional<Reset> weeklyReset() const;

  // max(total − usage, 0) without overflowing.
  static std::int64_t remainingCount(std::int64_t total, std::int64_t usage);
  // The units whose value is above 0, in the order day, hour, minute, second.
  static std::vector<std::pair<DurationUnit, std::int64_t>> durationParts(std::int64_t days, std::int64_t hours,
                                                                          std::int64_t minutes, std::int64_t seconds);
  // "—" below 1, else the local time as "MM/dd HH:mm".
  static std::string timestampText(std::int64_t milliseconds);
  // The local time in a date pattern of the letters yyyy, MM, dd, HH, mm and ss; other characters
  // are copied.
  static std::string timestampText(std::int64_t milliseconds, std::string_view format);
  // "—" when either is below 1; "MM/dd HH:mm → HH:mm" within one day (by month and day); else both
  // as "MM/dd HH:mm" joined by " → ".
  static std::string timeRangeText(std::int64_t start, std::int64_t end);
  // The localised "Duration.<unit>s" texts of the parts above 0, each with its value, joined.
  static std::string durationText(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds);
  // The localised "Unlimited calls" when the total is below 1, else "Used %lld / %lld".
  static std::string usageText(std::int64_t used, std::int64_t total);
  // "<general %>% · <general weekly %>% · <video calls left>", of the first plan whose lower-cased
  // name contains "general" and the first whose name contains "video"; none without either.
  static std::optional<std::string> summaryText(const std::vector<TokenPlanData>& plans);
};

// The result of one quota query.
struct TokenPlanStatus {
  enum class Kind { success, loading, authError, unavailable };

  Kind kind = Kind::loading;
  std::vector<TokenPlanData> plans;  // success only, never empty there

  static TokenPlanStatus success(std::vector<TokenPlanData> plans) { return {Kind::success, std::move(plans)}; }
  static TokenPlanStatus loading() { return {Kind::loading, {}}; }
  static TokenPlanStatus authError() { return {Kind::authError, {}}; }
  static TokenPlanStatus unavailable() { return {Kind::unavailable, {}}; }

  friend bool operator==(const TokenPlanStatus&, const TokenPlanStatus&) = default;
};

// The module's string table "Localizable"; the English text is the key.
struct MiniMaxLocalization {
  MiniMaxLocalization() = delete;
  static constexpr std::string_view bundleName = "KivoPluginLLMProviderMiniMax_PluginLLMProviderMiniMax.bundle";
  static std::string string(std::string_view key);
  // The localised text with each "%lld" replaced by the next value and "%@" by the argument, in
  // order; the translation is never used as a format.
  static std::string format(std::string_view key, const std::vector<std::string>& arguments);
};

}  // namespace kivo::plugin_llm_provider_minimax

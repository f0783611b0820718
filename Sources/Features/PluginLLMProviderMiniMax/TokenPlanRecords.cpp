/*
 * Does the arithmetic and wording for quota records: amounts left, durations, local times, the
 * toolbar summary and localised strings. Remaining times are in seconds while start and end times
 * are in milliseconds, so the two must not be swapped. A reset text runs from resetOf through
 * durationText and durationParts to MiniMaxLocalization::format, which fills the placeholders of a
 * translated pattern. Values below 1 generally mean there is nothing to show, and give a dash, an
 * empty optional or the unlimited text.
 */
#include "PluginLLMProviderMiniMax/TokenPlanRecords.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/Locale.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::plugin_llm_provider_minimax {

namespace {

constexpr std::string_view dash = "—";

// Splits s ≥ 1 seconds into at most two adjacent units, the larger first.
std::optional<TokenPlanData::Reset> resetOf(std::int64_t remainsSeconds, std::int64_t endTime) {
  // No time left means no reset line at all, not a zero duration.
  if (remainsSeconds < 1) return std::nullopt;
  const std::int64_t s = remainsSeconds;
  std::int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
  if (s >= 86400) {
    days = s / 86400;
    // Smaller units are cut off, not rounded: 90061 seconds become 1 day and 1 hour, and the last
    // 61 seconds are dropped.
    hours = (s % 86400) / 3600;
  } else if (s >= 3600) {
    hours = s / 3600;
    minutes = (s % 3600) / 60;
  } else {
    minutes = s / 60;
    seconds = s % 60;
  }
  return TokenPlanData::Reset(TokenPlanData::timestampText(endTime),
                              TokenPlanData::durationText(days, hours, minutes, seconds));
}

}  // namespace

std::string_view toString(DurationUnit unit) {
  switch (unit) {
    case DurationUnit::day:
      return "day";
    case DurationUnit::hour:
      return "hour";
    case DurationUnit::minute:
      return "minute";
    case DurationUnit::second:
      return "second";
  }
  // Reached only by a value outside the four enumerators.
  return "second";
}

std::optional<DurationUnit> durationUnitFromString(std::string_view text) {
  // Compares with toString, so the names are spelled in one place; the match is exact and
  // case-sensitive.
  for (auto unit : {DurationUnit::day, DurationUnit::hour, DurationUnit::minute, DurationUnit::second}) {
    if (toString(unit) == text) return unit;
  }
  return std::nullopt;
}

std::int64_t TokenPlanData::remainingCount(std::int64_t total, std::int64_t usage) {
  std::int64_t left = 0;
  // When the difference does not fit, its sign follows from comparing the two: a huge positive one
  // is capped at INT64_MAX, a huge negative one becomes 0.
  if (__builtin_sub_overflow(total, usage, &left)) return total > usage ? INT64_MAX : 0;
  // Use beyond the total counts as nothing left: total 10 and usage 12 give 0.
  return std::max<std::int64_t>(left, 0);
}

std::vector<double> TokenPlanData::remainingFractions(std::optional<TokenPlanMetric> metric) const {
  std::vector<double> fractions;
  if (metric == TokenPlanMetric::count) {
    // A total below 1 adds no interval fraction, which also keeps zero out of the division.
    if (intervalTotal >= 1) {
      fractions.push_back(static_cast<double>(remainingCount(intervalTotal, intervalUsage)) /
                          static_cast<double>(intervalTotal));
    }
  } else {
    // An empty metric also lands here, so unknown plans are measured by percentage.
    fractions.push_back(static_cast<double>(remainingPercent) / 100);
  }
  fractions.push_back(static_cast<double>(weeklyRemainingPercent) / 100);
  return fractions;
}

std::optional<TokenPlanData::Reset> TokenPlanData::intervalReset() const { return resetOf(remainsTime, endTime); }

std::optional<TokenPlanData::Reset> TokenPlanData::weeklyReset() const {
  return resetOf(weeklyRemainsTime, weeklyEndTime);
}

std::vector<std::pair<DurationUnit, std::int64_t>> TokenPlanData::durationParts(std::int64_t days, std::int64_t hours,
                                                                                std::int64_t minutes,
                                                                                std::int64_t seconds) {
  std::vector<std::pair<DurationUnit, std::int64_t>> parts;
  const std::pair<DurationUnit, std::int64_t> all[] = {{DurationUnit::day, days},
                                                       {DurationUnit::hour, hours},
                                                       {DurationUnit::minute, minutes},
                                                       {DurationUnit::second, seconds}};
  for (const auto& part : all) {
    // Zero and negative parts vanish: exactly 3600 seconds leave only the hour part, and all zeros
    // give an empty list.
    if (part.second > 0) parts.push_back(part);
  }
  return parts;
}

std::string TokenPlanData::timestampText(std::int64_t milliseconds) {
  if (milliseconds < 1) return std::string(dash);
  return timestampText(milliseconds, "MM/dd HH:mm");
}

std::string TokenPlanData::timestampText(std::int64_t milliseconds, std::string_view format) {
  // Rounds down for times before 1970 too: -1 ms divides to 0 with remainder -1, so the result is
  // second -1.
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0));
  std::tm local{};
  // Fails when the year does not fit std::tm. The fields are in the system's time zone.
  if (!localtime_r(&seconds, &local)) return std::string(dash);
  auto two = [](int value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
  };
  std::string result;
  std::size_t i = 0;
  while (i < format.size()) {
    auto take = [&](std::string_view token) {
      // Moves the position only on a match, so the branches below can be tried in turn at the same
      // place.
      if (format.substr(i, token.size()) != token) return false;
      i += token.size();
      return true;
    };
    // Tokens are case-sensitive: MM is the month and mm the minute. Any other character is copied
    // as it stands.
    if (take("yyyy")) {
      result += std::to_string(local.tm_year + 1900);
    } else if (take("MM")) {
      result += two(local.tm_mon + 1);
    } else if (take("dd")) {
      result += two(local.tm_mday);
    } else if (take("HH")) {
      result += two(local.tm_hour);
    } else if (take("mm")) {
      result += two(local.tm_min);
    } else if (take("ss")) {
      result += two(local.tm_sec);
    } else {
      result += format[i++];
    }
  }
  return result;
}

std::string TokenPlanData::timeRangeText(std::int64_t start, std::int64_t end) {
  if (start < 1 || end < 1) return std::string(dash);
  // When both texts show the same month and day, the date is written once, as in "03/05 10:00 →
  // 15:00".
  if (timestampText(start, "MM/dd") == timestampText(end, "MM/dd")) {
    return timestampText(start, "MM/dd HH:mm") + " → " + timestampText(end, "HH:mm");
  }
  return timestampText(start, "MM/dd HH:mm") + " → " + timestampText(end, "MM/dd HH:mm");
}

std::string TokenPlanData::durationText(std::int64_t days, std::int64_t hours, std::int64_t minutes,
                                        std::int64_t seconds) {
  std::string text;
  for (const auto& [unit, value] : durationParts(days, hours, minutes, seconds)) {
    // Builds keys such as "Duration.hours". The parts are joined with nothing between them, so any
    // spacing has to come from the translated patterns.
    const std::string key = "Duration." + std::string(toString(unit)) + "s";
    text += MiniMaxLocalization::format(key, {std::to_string(value)});
  }
  return text;
}

std::string TokenPlanData::usageText(std::int64_t used, std::int64_t total) {
  // A total below 1 is taken as no limit, and the used count is then not shown.
  if (total < 1) return MiniMaxLocalization::string("Unlimited calls");
  return MiniMaxLocalization::format("Used %lld / %lld", {std::to_string(used), std::to_string(total)});
}

std::optional<std::string> TokenPlanData::summaryText(const std::vector<TokenPlanData>& plans) {
  std::vector<std::string> pieces;
  // Finds the first plan whose lower-cased name contains the word, or end() when none does; later
  // matches are ignored.
  const auto named = [&](std::string_view word) {
    return std::find_if(plans.begin(), plans.end(), [&](const TokenPlanData& plan) {
      return platform::unicode::lowercased(plan.modelName).find(word) != std::string::npos;
    });
  };
  if (auto general = named("general"); general != plans.end()) {
    // A general plan gives two pieces, interval then week, and a video plan one, the calls left.
    // With 80 and 60 percent and 2 of 5 videos used, the text is "80% · 60% · 3".
    pieces.push_back(std::to_string(general->remainingPercent) + "%");
    pieces.push_back(std::to_string(general->weeklyRemainingPercent) + "%");
  }
  if (auto video = named("video"); video != plans.end()) {
    pieces.push_back(std::to_string(remainingCount(video->intervalTotal, video->intervalUsage)));
  }
  if (pieces.empty()) return std::nullopt;
  std::string text = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) text += " · " + pieces[i];
  return text;
}

std::string MiniMaxLocalization::string(std::string_view key) {
  // The bundle path is looked up once, on the first call; the locale is read on each call.
  static const std::filesystem::path bundle = localization_kit::KivoLocalization::bundleBesideExecutable(bundleName);
  return localization_kit::KivoLocalization::string(key, bundle, "Localizable", localization_kit::Locale::current());
}

std::string MiniMaxLocalization::format(std::string_view key, const std::vector<std::string>& arguments) {
  const std::string pattern = string(key);
  std::string text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    const bool integer = pattern.compare(i, 4, "%lld") == 0;
    const bool object = !integer && pattern.compare(i, 2, "%@") == 0;
    // Arguments are used from left to right whichever placeholder comes up: "Used %lld / %lld"
    // with 3 and 10 gives "Used 3 / 10". Once they run out, remaining placeholders are copied as
    // text, and surplus arguments are ignored. Inserted text is not scanned again, so a
    // placeholder inside an argument stays as it is.
    if ((integer || object) && next < arguments.size()) {
      text += arguments[next++];
      i += integer ? 4 : 2;
    } else {
      text += pattern[i++];
    }
  }
  return text;
}

}  // namespace kivo::plugin_llm_provider_minimax

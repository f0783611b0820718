/*
 * Turns byte counts and time differences into localised text with ICU. Both functions first pick a
 * unit by plain arithmetic and then let ICU round or word the value in the requested locale. They
 * keep no state, and they report failure differently: a size falls back to plain English, a date
 * to an empty string.
 */
#include "Platform/Unicode/Formatting.hpp"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace kivo::platform::unicode {

namespace {

icu::Locale locale(const std::string& identifier) {
  return icu::Locale(identifier.empty() ? "en" : identifier.c_str());
}

std::string utf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace

std::string fileSizeText(std::int64_t bytes, const std::string& localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  // Each unit is paired with the most decimals it may show; the order matters, as each step up
  // means a division by 1000.
  const std::array<std::pair<icu::MeasureUnit, int>, 5> units{{{icu::MeasureUnit::getByte(), 0},
                                                               {icu::MeasureUnit::getKilobyte(), 0},
                                                               {icu::MeasureUnit::getMegabyte(), 1},
                                                               {icu::MeasureUnit::getGigabyte(), 2},
                                                               {icu::MeasureUnit::getTerabyte(), 2}}};
  auto value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The absolute value lets negative counts scale too. 1234567 is divided twice to 1.234567 and
  // shows as 1.2 megabytes; the bound on `unit` keeps anything larger in terabytes.
  while (unit + 1 < units.size() && std::abs(value) >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  const auto formatted = icu::number::NumberFormatter::withLocale(locale(localeIdentifier))
                             .unit(units[unit].first)
                             .unitWidth(unit == 0 ? UNUM_UNIT_WIDTH_FULL_NAME : UNUM_UNIT_WIDTH_SHORT)
                             .precision(icu::number::Precision::maxFraction(units[unit].second))
                             .roundingMode(UNUM_ROUND_HALFUP)
                             .formatDouble(value, status);
  if (U_FAILURE(status)) return std::to_string(bytes) + " bytes";
  return utf8(formatted.toString(status));
}

std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& localeIdentifier, RelativeDateStyle style) {
  // Negative for a moment in the past; the sign is kept to the end because ICU chooses between
  // "ago" and "in" by it. Fractions of a second are cut off.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date - now).count();
  const auto magnitude = std::llabs(seconds);
  constexpr long long minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;
  // Must run from the longest unit to the shortest, since the loop takes the first one that fits.
  // Months count as 30 days and years as 365, so 45 days become one month.
  const std::array<std::pair<long long, URelativeDateTimeUnit>, 6> steps{{{year, UDAT_REL_UNIT_YEAR},
                                                                          {month, UDAT_REL_UNIT_MONTH},
                                                                          {week, UDAT_REL_UNIT_WEEK},
                                                                          {day, UDAT_REL_UNIT_DAY},
                                                                          {hour, UDAT_REL_UNIT_HOUR},
                                                                          {minute, UDAT_REL_UNIT_MINUTE}}};
  // Differences under a minute match no step and stay in seconds.
  long long divisor = 1;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const auto& [length, name] : steps) {
    if (magnitude >= length) {
      divisor = length;
      unit = name;
      break;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(locale(localeIdentifier), nullptr,
                                           style == RelativeDateStyle::full ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  icu::UnicodeString text;
  // Integer division cuts towards zero: -7300 seconds divided by 3600 gives -2, "2 hours ago".
  // formatNumeric keeps the number where ICU's format may say "yesterday".
  formatter.formatNumeric(static_cast<double>(seconds / divisor), unit, text, status);
  if (U_FAILURE(status)) return {};
  return utf8(text);
}

}  // namespace kivo::platform::unicode

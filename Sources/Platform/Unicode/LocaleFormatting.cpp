/*
 * Writes dates and numbers in a locale's conventions with ICU. Callers either name the locale or
 * use the shorter overloads, which look it up in the environment on each call and pass it on. The
 * number functions differ in the formatter they configure and share one helper that runs it. Where
 * a failure is noticed, the result is an empty string.
 */
#include "Platform/Unicode/LocaleFormatting.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace kivo::platform::unicode {
namespace {

icu::Locale icuLocale(const std::string& identifier) { return icu::Locale(identifier.empty() ? "en_US" : identifier.c_str()); }

icu::DateFormat::EStyle icuStyle(DateTextStyle style) {
  switch (style) {
    case DateTextStyle::none: return icu::DateFormat::kNone;
    case DateTextStyle::shortStyle: return icu::DateFormat::kShort;
    case DateTextStyle::medium: return icu::DateFormat::kMedium;
    case DateTextStyle::longStyle: return icu::DateFormat::kLong;
  }
  // Reached just for a value outside the enumeration.
  return icu::DateFormat::kNone;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string environmentLocale(LocaleCategory category) {
  // The order follows POSIX: LC_ALL overrides the category's variable, and LANG is the fallback. A
  // variable set to an empty string counts as unset.
  const char* names[] = {"LC_ALL", category == LocaleCategory::time ? "LC_TIME" : "LC_NUMERIC", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string identifier(value);
    // Cuts off encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C",
    // which the next line turns into "en_US". That ends the search, so LC_ALL=C wins over
    // LANG=de_DE.
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    if (identifier.empty() || identifier == "C" || identifier == "POSIX") return "en_US";
    return identifier;
  }
  return "en_US";
}

std::string dateText(std::chrono::system_clock::time_point moment, DateTextStyle date, DateTextStyle time,
                     const std::string& localeIdentifier, const std::string& timeZone) {
  if (date == DateTextStyle::none && time == DateTextStyle::none) return {};
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), icuLocale(localeIdentifier)));
  if (!format) return {};
  // The format takes ownership of the new zone, so it is not deleted here. With an empty name the
  // format keeps ICU's default zone; a name ICU does not know gives its unknown zone, which
  // behaves as GMT.
  if (!timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  // UDate counts milliseconds since the Unix epoch as a double.
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  icu::UnicodeString text;
  format->format(static_cast<UDate>(milliseconds), text);
  return utf8(text);
}

std::string dateText(std::chrono::system_clock::time_point moment, DateTextStyle date, DateTextStyle time) {
  return dateText(moment, date, time, environmentLocale(LocaleCategory::time));
}

namespace {
// The value's type picks the ICU call at compile time. Integers avoid a detour through double,
// which cannot hold 9007199254740993 exactly.
template <class Formatter, class Value>
std::string formatWith(const Formatter& formatter, Value value) {
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = [&] {
    if constexpr (std::is_same_v<Value, double>) return formatter.formatDouble(value, status);
    else return formatter.formatInt(value, status);
  }();
  if (U_FAILURE(status)) return {};
  // ICU leaves `status` alone once it holds an error, so it is checked both before and after this
  // call.
  const auto text = formatted.toString(status);
  return U_FAILURE(status) ? std::string() : utf8(text);
}
}  // namespace

std::string numberText(double value, const std::string& localeIdentifier, int maximumFractionDigits) {
  // A negative digit count is treated as 0. No rounding mode is set, so ICU's half-even applies:
  // 0.125 with two digits gives "0.12".
  return formatWith(icu::number::NumberFormatter::withLocale(icuLocale(localeIdentifier))
                        .precision(icu::number::Precision::maxFraction(maximumFractionDigits < 0 ? 0 : maximumFractionDigits)),
                    value);
}

std::string fixedDecimalText(double value, int fractionDigits, const std::string& localeIdentifier) {
  // Unlike numberText, this pads with zeros and leaves out group separators: 1234.5 with two
  // digits is "1234.50" in en_US, where numberText gives "1,234.5". The decimal sign still follows
  // the locale.
  return formatWith(icu::number::NumberFormatter::withLocale(icuLocale(localeIdentifier))
                        .precision(icu::number::Precision::fixedFraction(fractionDigits < 0 ? 0 : fractionDigits))
                        .grouping(UNUM_GROUPING_OFF),
                    value);
}

std::string integerText(std::int64_t value, const std::string& localeIdentifier) {
  return formatWith(icu::number::NumberFormatter::withLocale(icuLocale(localeIdentifier)), value);
}

std::string numberText(double value, int maximumFractionDigits) {
  return numberText(value, environmentLocale(LocaleCategory::numeric), maximumFractionDigits);
}
std::string integerText(std::int64_t value) { return integerText(value, environmentLocale(LocaleCategory::numeric)); }

}  // namespace kivo::platform::unicode

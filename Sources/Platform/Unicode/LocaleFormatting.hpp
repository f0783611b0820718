#pragma once

// Dates and numbers written in the user's locale through ICU. The locale comes from the POSIX
// environment of the category that governs it: LC_ALL, else LC_TIME for dates and LC_NUMERIC for
// numbers, else LANG ("de_DE.UTF-8" reads as "de_DE"; "C", "POSIX" and nothing read as "en_US").

#include <chrono>
#include <cstdint>
#include <string>

namespace kivo::platform::unicode {

enum class LocaleCategory { time, numeric };

// The ICU locale identifier of the category in this process's environment.
std::string environmentLocale(LocaleCategory category);

enum class DateTextStyle { none, shortStyle, medium, longStyle };

// A moment as the locale writes it, with the date and the time part each in its style (none: left
// out) in `timeZone` (an Olson name; empty: the process's zone).
std::string dateText(std::chrono::system_clock::time_point moment, DateTextStyle date, DateTextStyle time,
                     const std::string& localeIdentifier, const std::string& timeZone = {});
// The same in the user's LC_TIME locale.
std::string dateText(std::chrono::system_clock::time_point moment, DateTextStyle date, DateTextStyle time);

// A number with the locale's digits, grouping and decimal mark, rounded to at most
// `maximumFractionDigits`; NaN and infinities are written as the locale writes them.
std::string numberText(double value, const std::string& localeIdentifier, int maximumFractionDigits = 2);
std::string integerText(std::int64_t value, const std::string& localeIdentifier);
// A number with exactly `fractionDigits` decimals in the locale's digits and decimal mark, without
// grouping ("1,5" in German, "1.5" in English).
std::string fixedDecimalText(double value, int fractionDigits, const std::string& localeIdentifier);
// The same in the user's LC_NUMERIC locale.
std::string numberText(double value, int maximumFractionDigits = 2);
std::string integerText(std::int64_t value);

}  // namespace kivo::platform::unicode

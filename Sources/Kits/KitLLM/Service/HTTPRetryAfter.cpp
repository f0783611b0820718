/*
 * Turns the text of a Retry-After value into a bounded wait in seconds. The trimmed text is read
 * as a digit string if it has nothing but digits, else as a date in one of three layouts. Each
 * layout parser walks the text once with a Scanner, gives up at the first mismatch, and hands its
 * fields to one function that checks them and applies the zone offset. The resulting instant is
 * then measured against the `now` the caller passed in, so no clock is read here.
 */
#include "KitLLM/Service/HTTPRetryAfter.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

namespace {

using platform::foundation::Date;

// Folds A to Z only and leaves other bytes as they are, so the result does not depend on the
// locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal is given no end for `b` and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A small cursor over the date text.
class Scanner {
 public:
  // Keeps a view and copies no text, so the characters must outlive the scanner and the views it
  // returns.
  explicit Scanner(std::string_view text) : text_(text) {}

  bool atEnd() const { return position_ >= text_.size(); }

  // Moves the cursor only on a match, so a caller can test for an optional character and carry on
  // when it is not there.
  bool literal(char c) {
    if (atEnd() || text_[position_] != c) return false;
    ++position_;
    return true;
  }

  // One or more spaces.
  bool spaces() {
    const std::size_t start = position_;
    while (!atEnd() && text_[position_] == ' ') ++position_;
    return position_ > start;
  }

  // `minDigits`...`maxDigits` decimal digits.
  std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
    // Stops at `maxDigits` even if more digits follow; the extra ones stay for the next step,
    // which then fails on them. With (2, 2), "123:" gives 12 and leaves "3:". The small limits
    // used here, four at most, keep `value` far from overflow.
    std::size_t count = 0;
    int value = 0;
    while (!atEnd() && count < maxDigits && isDigit(text_[position_])) {
      value = value * 10 + (text_[position_] - '0');
      ++position_;
      ++count;
    }
    // Digits already read are not given back on failure, so callers abandon the whole parse at
    // that point.
    if (count < minDigits) return std::nullopt;
    return value;
  }

  // The run of ASCII letters at the cursor.
  std::string_view word() {
    // Gives an empty view when no letter is at the cursor; an empty word matches none of the name
    // tables.
    const std::size_t start = position_;
    while (!atEnd() && ((text_[position_] >= 'a' && text_[position_] <= 'z') ||
                        (text_[position_] >= 'A' && text_[position_] <= 'Z'))) {
      ++position_;
    }
    return text_.substr(start, position_ - start);
  }

  // Does not move the cursor, so the remaining text can be inspected whole and still be scanned
  // afterwards.
  std::string_view rest() const { return text_.substr(std::min(position_, text_.size())); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

constexpr std::array<std::string_view, 7> shortWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> longWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                          "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> shortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return equalsIgnoringCase(word, name); });
}

// Table position plus one, so "Oct" at index 9 gives 10; full month names do not match.
std::optional<int> monthNumber(std::string_view word) {
  for (std::size_t index = 0; index < shortMonths.size(); ++index) {
    if (equalsIgnoringCase(word, shortMonths[index])) return static_cast<int>(index) + 1;
  }
  return std::nullopt;
}

// Offset from GMT in seconds of a zone name: GMT, UTC, UT and Z, the North American zones of the
// mail date form, and "GMT" or "UTC" followed by +h, +hh, +hh:mm or +hhmm.
std::optional<int> zoneOffset(std::string_view zone) {
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Named, 12> named = {{{"GMT", 0},
                                                   {"UTC", 0},
                                                   {"UT", 0},
                                                   {"Z", 0},
                                                   {"EST", -5},
                                                   {"EDT", -4},
                                                   {"CST", -6},
                                                   {"CDT", -5},
                                                   {"MST", -7},
                                                   {"MDT", -6},
                                                   {"PST", -8},
                                                   {"PDT", -7}}};
  for (const Named& entry : named) {
    if (equalsIgnoringCase(zone, entry.name)) return entry.hours * 3600;
  }
  for (std::string_view prefix : {std::string_view("GMT"), std::string_view("UTC")}) {
    // A bare "GMT" or "UTC" has already matched the table above, so a prefix counts here only with
    // something after it.
    if (zone.size() <= prefix.size() || !equalsIgnoringCase(zone.substr(0, prefix.size()), prefix)) continue;
    Scanner scanner(zone.substr(prefix.size()));
    int sign = 1;
    if (scanner.literal('-')) {
      sign = -1;
    } else if (!scanner.literal('+')) {
      return std::nullopt;
    }
    const std::string_view digits = scanner.rest();
    std::optional<int> hours;
    int minutes = 0;
    // Four digits without a colon need their own branch: number(1, 2) would take the first two and
    // leave the rest unread. "+0530" gives 5 hours and 30 minutes.
    if (digits.size() == 4 && std::all_of(digits.begin(), digits.end(), isDigit)) {
      hours = (digits[0] - '0') * 10 + (digits[1] - '0');
      minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
    } else {
      hours = scanner.number(1, 2);
      if (!hours) return std::nullopt;
      if (scanner.literal(':')) {
        const auto parsedMinutes = scanner.number(2, 2);
        if (!parsedMinutes) return std::nullopt;
        minutes = *parsedMinutes;
      }
      // Rejects leftovers, so "+530" fails: 53 is read as the hours and the "0" remains.
      if (!scanner.atEnd()) return std::nullopt;
    }
    if (*hours > 23 || minutes > 59) return std::nullopt;
    // The sign covers hours and minutes together: "GMT-03:30" gives -(10800 + 1800) = -12600.
    return sign * (*hours * 3600 + minutes * 60);
  }
  return std::nullopt;
}

struct Fields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int zoneOffsetSeconds = 0;
};

std::optional<Date> makeDate(const Fields& fields) {
  using namespace std::chrono;
  // The month comes from monthNumber and the day from a digit scan, so neither is negative when
  // cast to unsigned.
  const year_month_day date{year{fields.year}, month{static_cast<unsigned>(fields.month)},
                            day{static_cast<unsigned>(fields.day)}};
  // ok() rejects dates such as 31 Feb, which sys_days would otherwise roll over into March. A leap
  // second written as 60 is refused too.
  if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 59) return std::nullopt;
  const auto daysSince1970 = sys_days(date).time_since_epoch().count();
  // The fields are local to the zone, so its offset is subtracted to reach GMT: 2 Jan 1970
  // 01:00:00 at GMT+1 gives 86400 + 3600 - 3600 = 86400.
  const double seconds = static_cast<double>(daysSince1970) * 86400.0 + fields.hour * 3600.0 + fields.minute * 60.0 +
                         fields.second - fields.zoneOffsetSeconds;
  return Date::fromTimeIntervalSince1970(seconds);
}

struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "HH:mm:ss" followed by at least one space.
std::optional<ClockTime> clockTime(Scanner& s) {
  const auto hour = s.number(2, 2);
  if (!hour || !s.literal(':')) return std::nullopt;
  const auto minute = s.number(2, 2);
  if (!minute || !s.literal(':')) return std::nullopt;
  const auto second = s.number(2, 2);
  if (!second || !s.spaces()) return std::nullopt;
  return ClockTime{*hour, *minute, *second};
}

// "EEE, dd MMM yyyy HH:mm:ss zzz": Wed, 21 Oct 2015 07:28:00 GMT
std::optional<Date> parseIMFFixdate(std::string_view text) {
  Scanner s(text);
  // The weekday only has to be a known name; it is not compared with the date. The comma after a
  // short name is what sets this form apart from the asctime one.
  if (!isOneOf(s.word(), shortWeekdays) || !s.literal(',') || !s.spaces()) return std::nullopt;
  const auto day = s.number(1, 2);
  if (!day || !s.spaces()) return std::nullopt;
  const auto month = monthNumber(s.word());
  if (!month || !s.spaces()) return std::nullopt;
  const auto year = s.number(4, 4);
  if (!year || !s.spaces()) return std::nullopt;
  const auto time = clockTime(s);
  if (!time) return std::nullopt;
  // The zone takes all the remaining text, so anything after it, even a space, makes the date
  // fail.
  const auto zone = zoneOffset(s.rest());
  if (!zone) return std::nullopt;
  return makeDate({*year, *month, *day, time->hour, time->minute, time->second, *zone});
}

// "EEEE, dd-MMM-yy HH:mm:ss zzz": Wednesday, 21-Oct-15 07:28:00 GMT
std::optional<Date> parseRFC850(std::string_view text, Date now) {
  Scanner s(text);
  if (!isOneOf(s.word(), longWeekdays) || !s.literal(',') || !s.spaces()) return std::nullopt;
  const auto day = s.number(1, 2);
  if (!day || !s.literal('-')) return std::nullopt;
  const auto month = monthNumber(s.word());
  if (!month || !s.literal('-')) return std::nullopt;
  const auto shortYear = s.number(2, 2);
  if (!shortYear || !s.spaces()) return std::nullopt;
  const auto time = clockTime(s);
  if (!time) return std::nullopt;
  const auto zone = zoneOffset(s.rest());
  if (!zone) return std::nullopt;

  // The century window runs from 80 years before `now` to 20 years after it.
  using namespace std::chrono;
  const auto nowDays = floor<days>(now.timePoint());
  const int currentYear = static_cast<int>(year_month_day{nowDays}.year());
  // Starts in the current century, then shifts by at most one. With 2025 as the current year, 15
  // gives 2015, while 94 gives 2094, which is past 2045 and becomes 1994.
  int fullYear = (currentYear / 100) * 100 + *shortYear;
  if (fullYear > currentYear + 20) fullYear -= 100;
  // Matters late in a century: in 2090, 05 first gives 2005, which is not after 2010, so it
  // becomes 2105.
  if (fullYear <= currentYear - 80) fullYear += 100;
  return makeDate({fullYear, *month, *day, time->hour, time->minute, time->second, *zone});
}

// "EEE MMM d HH:mm:ss yyyy": Wed Oct 21 07:28:00 2015 (asctime, always GMT)
std::optional<Date> parseAsctime(std::string_view text) {
  Scanner s(text);
  if (!isOneOf(s.word(), shortWeekdays) || !s.spaces()) return std::nullopt;
  const auto month = monthNumber(s.word());
  if (!month || !s.spaces()) return std::nullopt;
  // Single-digit days may be padded with a second space, as in "Oct  1"; spaces() above takes the
  // whole run.
  const auto day = s.number(1, 2);
  if (!day || !s.spaces()) return std::nullopt;
  const auto time = clockTime(s);
  if (!time) return std::nullopt;
  const auto year = s.number(4, 4);
  if (!year || !s.atEnd()) return std::nullopt;
  return makeDate({*year, *month, *day, time->hour, time->minute, time->second, 0});
}

}  // namespace

// Gives the header's `seconds` template access to the comparison, which is local to this source
// file.
bool HTTPRetryAfter::namesEqual(std::string_view a, std::string_view b) noexcept { return equalsIgnoringCase(a, b); }

std::optional<Date> HTTPRetryAfter::parseHTTPDate(std::string_view text, Date now) {
  // The order does not affect the result: a short weekday with a comma, a long one with a comma
  // and a short one without are mutually exclusive beginnings.
  if (auto date = parseIMFFixdate(text)) return date;
  if (auto date = parseRFC850(text, now)) return date;
  return parseAsctime(text);
}

std::optional<double> HTTPRetryAfter::secondsFromHeaderValue(std::string_view value, Date now) {
  const std::string text = platform::unicode::trimWhitespaceAndNewlines(value);
  // Needed before the digit test: all_of is true for empty text, which would then count as 0
  // seconds.
  if (text.empty()) return std::nullopt;

  if (std::all_of(text.begin(), text.end(), isDigit)) {
    // A digit string of any length: everything past two significant digits is above the bound.
    const std::size_t firstSignificant = text.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return 0.0;
    const std::string_view significant = std::string_view(text).substr(firstSignificant);
    // Returning here keeps stod away from very long digit strings, on which it would throw. "120"
    // gives 60 at this point, while "007" has the one significant digit 7 and gives 7.
    if (significant.size() > 2) return maxHonoredSeconds;
    const double seconds = std::stod(std::string(significant));
    return std::min(seconds, maxHonoredSeconds);
  }

  const auto date = parseHTTPDate(text, now);
  if (!date) return std::nullopt;
  const double interval = date->timeIntervalSince(now);
  // A date that has passed gives nothing, unlike the digit string "0", which gives 0. The negated
  // test also turns away NaN.
  if (!(interval > 0)) return std::nullopt;
  return std::min(interval, maxHonoredSeconds);
}

}  // namespace kivo::kit_llm

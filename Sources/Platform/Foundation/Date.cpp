#include "Platform/Foundation/Date.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kivo::platform::foundation {

namespace {

using namespace std::chrono;

constexpr std::int64_t kReferenceOffset = 978307200;  // seconds from 1970 to 2001

// Years 0001 to 9999 lie within these bounds (seconds since the reference date), with a margin.
constexpr double kEarliestFormattable = -63200000000.0;
constexpr double kLatestFormattable = 252500000000.0;

bool readDigits(std::string_view text, std::size_t& position, std::size_t count, int& value) {
  if (position + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[position + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  position += count;
  return true;
}

bool readChar(std::string_view text, std::size_t& position, char expected) {
  if (position >= text.size() || text[position] != expected) return false;
  ++position;
  return true;
}

}  // namespace

Date Date::now() { return fromTimePoint(system_clock::now()); }

Date Date::fromTimePoint(system_clock::time_point timePoint) noexcept {
  const auto sinceEpoch = timePoint.time_since_epoch();
  const auto wholeSeconds = floor<seconds>(sinceEpoch);
  const auto nanos = duration_cast<nanoseconds>(sinceEpoch - wholeSeconds).count();
  // Subtracting in integers first keeps the full sub-second precision that a double of about 1e9
  // can still hold.
  return Date(static_cast<double>(wholeSeconds.count() - kReferenceOffset) + static_cast<double>(nanos) / 1e9);
}

system_clock::time_point Date::timePoint() const noexcept {
  if (std::isnan(seconds_)) return system_clock::time_point{};
  // system_clock counts nanoseconds in 64 bits: about ±292 years around 1970.
  constexpr double kLimit = 9.2e9;
  const double whole = std::floor(seconds_);
  if (whole + static_cast<double>(kReferenceOffset) >= kLimit) return system_clock::time_point::max();
  if (whole + static_cast<double>(kReferenceOffset) <= -kLimit) return system_clock::time_point::min();
  const auto nanos = std::llround((seconds_ - whole) * 1e9);
  const auto total = seconds(static_cast<std::int64_t>(whole) + kReferenceOffset) + nanoseconds(nanos);
  return system_clock::time_point(duration_cast<system_clock::duration>(total));
}

std::string Date::iso8601String(const ISO8601Options& options) const {
  if (!(seconds_ >= kEarliestFormattable && seconds_ < kLatestFormattable)) return {};
  double whole = std::floor(seconds_);
  long long millis = 0;
  if (options.fractionalSeconds) {
    millis = std::llround((seconds_ - whole) * 1000.0);
    if (millis == 1000) {
      whole += 1;
      millis = 0;
    }
  }
  const sys_seconds instant{seconds(static_cast<std::int64_t>(whole) + kReferenceOffset)};
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  const int year = static_cast<int>(date.year());
  if (year < 1 || year > 9999) return {};

  char buffer[40];
  int length =
      std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
                    static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                    static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  if (options.fractionalSeconds) {
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), ".%03lld", millis);
  }
  std::string out(buffer, static_cast<std::size_t>(length));
  out += 'Z';
  return out;
}

std::optional<Date> Date::fromISO8601(std::string_view text, const ISO8601Options& options) {
  std::size_t p = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, p, 4, year) || !readChar(text, p, '-') || !readDigits(text, p, 2, month) ||
      !readChar(text, p, '-') || !readDigits(text, p, 2, day) || !readChar(text, p, 'T') ||
      !readDigits(text, p, 2, hour) || !readChar(text, p, ':') || !readDigits(text, p, 2, minute) ||
      !readChar(text, p, ':') || !readDigits(text, p, 2, second)) {
    return std::nullopt;
  }

  double fraction = 0;
  if (options.fractionalSeconds) {
    if (!readChar(text, p, '.')) return std::nullopt;
    const std::size_t start = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    const std::size_t digits = p - start;
    if (digits == 0 || digits > 9) return std::nullopt;
    std::string decimal = "0.";
    decimal.append(text.substr(start, digits));
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
  }

  int offsetSeconds = 0;
  if (readChar(text, p, 'Z')) {
    // UTC
  } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    const int sign = text[p] == '-' ? -1 : 1;
    ++p;
    int offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, p, 2, offsetHours) || !readChar(text, p, ':') || !readDigits(text, p, 2, offsetMinutes) ||
        offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
  } else {
    return std::nullopt;
  }
  if (p != text.size()) return std::nullopt;

  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (year < 1 || !date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  const std::int64_t daySeconds = static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400;
  const std::int64_t whole = daySeconds + hour * 3600 + minute * 60 + second - offsetSeconds - kReferenceOffset;
  return Date(static_cast<double>(whole) + fraction);
}

}  // namespace kivo::platform::foundation

#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::platform::foundation {

// Options of the ISO 8601 internet date-time form ("2025-03-01T08:15:30Z").
struct ISO8601Options {
  // Writing: milliseconds after the seconds ("2025-03-01T08:15:30.250Z"). Reading: a fraction of one
  // to nine digits is then required; without this option a fraction makes the text unreadable.
  bool fractionalSeconds = false;
};

// An absolute instant, held as the double count of seconds since 2001-01-01 00:00:00 UTC (the
// reference date). That double is the stored form everywhere (JSON numbers, property lists, SQLite
// reals), so writing and reading it back gives the identical value.
class Date {
 public:
  // Seconds from 1970-01-01 00:00:00 UTC to the reference date.
  static constexpr double timeIntervalBetween1970AndReferenceDate = 978307200.0;

  // The reference date itself. Use `now()` for the current time.
  constexpr Date() noexcept = default;

  static Date now();
  static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) noexcept { return Date(seconds); }
  static constexpr Date fromTimeIntervalSince1970(double seconds) noexcept {
    return Date(seconds - timeIntervalBetween1970AndReferenceDate);
  }
  static Date fromTimePoint(std::chrono::system_clock::time_point timePoint) noexcept;

  constexpr double timeIntervalSinceReferenceDate() const noexcept { return seconds_; }
  constexpr double timeIntervalSince1970() const noexcept { return seconds_ + timeIntervalBetween1970AndReferenceDate; }
  constexpr double timeIntervalSince(Date other) const noexcept { return seconds_ - other.seconds_; }
  constexpr Date addingTimeInterval(double seconds) const noexcept { return Date(seconds_ + seconds); }

  // Nearest nanosecond; instants beyond what the clock can represent are clamped to its range, and
  // a not-a-number date gives the clock's epoch.
  std::chrono::system_clock::time_point timePoint() const noexcept;

  // ISO 8601 internet date-time in UTC with the zone written "Z"; whole seconds drop the fraction
  // (rounding towards the past), the millisecond form rounds to the nearest millisecond.
  // Not-a-number and infinite dates, and years outside 0001...9999, have no such form: the result is
  // then empty.
  std::string iso8601String(const ISO8601Options& options = {}) const;

  // Reads "YYYY-MM-DDTHH:MM:SS" (with the fraction as the options say), then "Z" or a "+HH:MM" /
  // "-HH:MM" offset. Fields out of range (month 13, February 30, hour 24, ...) are rejected.
  static std::optional<Date> fromISO8601(std::string_view text, const ISO8601Options& options = {});

  friend constexpr bool operator==(Date, Date) noexcept = default;
  friend constexpr std::partial_ordering operator<=>(Date, Date) noexcept = default;

  friend constexpr Date operator+(Date date, double seconds) noexcept { return date.addingTimeInterval(seconds); }
  friend constexpr Date operator-(Date date, double seconds) noexcept { return date.addingTimeInterval(-seconds); }
  friend constexpr double operator-(Date lhs, Date rhs) noexcept { return lhs.timeIntervalSince(rhs); }
  constexpr Date& operator+=(double seconds) noexcept { return *this = *this + seconds; }
  constexpr Date& operator-=(double seconds) noexcept { return *this = *this - seconds; }

 private:
  constexpr explicit Date(double seconds) noexcept : seconds_(seconds) {}

  double seconds_ = 0;
};

}  // namespace kivo::platform::foundation

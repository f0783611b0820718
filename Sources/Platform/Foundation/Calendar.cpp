#include "Platform/Foundation/Calendar.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace kivo::platform::foundation {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, in seconds since 1970, with a day of margin so
// that any time zone's days of those years stay representable.
constexpr std::int64_t kEarliest = -62135596800 - kSecondsPerDay;
constexpr std::int64_t kLatest = 253402300799 + kSecondsPerDay;
// More days than the years 1 to 9999 hold: larger steps can never give a representable day.
constexpr std::int64_t kMaximumDayStep = 3660000;

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

std::optional<std::int64_t> wholeSecondsSince1970(Date date) {
  const double seconds = std::floor(date.timeIntervalSince1970());
  if (!std::isfinite(seconds) || seconds < static_cast<double>(kEarliest) || seconds > static_cast<double>(kLatest)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(seconds);
}

std::optional<Date> dateFromSeconds(std::int64_t seconds) {
  if (seconds < kEarliest || seconds > kLatest) return std::nullopt;
  return Date::fromTimeIntervalSince1970(static_cast<double>(seconds));
}

// Local midnight of the given civil day (the day may be out of its month's range: mktime
// normalises it), or the first instant of that day when midnight does not exist there.
std::optional<Date> localMidnight(const std::tm& day, std::int64_t dayOffset) {
  std::tm midnight{};
  midnight.tm_year = day.tm_year;
  midnight.tm_mon = day.tm_mon;
  midnight.tm_mday = day.tm_mday + static_cast<int>(dayOffset);
  midnight.tm_isdst = -1;
  errno = 0;
  const std::time_t result = std::mktime(&midnight);
  if (result == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return dateFromSeconds(static_cast<std::int64_t>(result));
}

// The local or fixed-offset civil time of a representable date.
std::optional<std::tm> civilTime(Date date, bool usesLocalZone, std::int32_t offset) {
  const std::optional<std::int64_t> seconds = wholeSecondsSince1970(date);
  if (!seconds) return std::nullopt;
  std::tm civil{};
  if (usesLocalZone) {
    const auto time = static_cast<std::time_t>(*seconds);
    if (localtime_r(&time, &civil) == nullptr) return std::nullopt;
    return civil;
  }
  const std::int64_t shifted = *seconds + offset;
  const std::int64_t day = floorDivide(shifted, kSecondsPerDay);
  const std::int64_t secondOfDay = shifted - day * kSecondsPerDay;
  civil.tm_hour = static_cast<int>(secondOfDay / 3600);
  civil.tm_min = static_cast<int>(secondOfDay % 3600 / 60);
  civil.tm_sec = static_cast<int>(secondOfDay % 60);
  // 1970-01-01 was a Thursday (weekday 4, counting from Sunday as 0).
  civil.tm_wday = static_cast<int>(day + 4 - floorDivide(day + 4, 7) * 7);
  return civil;
}

}  // namespace

Calendar Calendar::current() { return Calendar(true, 0); }

Calendar Calendar::fixedOffset(std::int32_t secondsEastOfUTC) { return Calendar(false, secondsEastOfUTC); }

std::optional<Date> Calendar::startOfDay(Date date, std::int64_t days) const {
  if (days < -kMaximumDayStep || days > kMaximumDayStep) return std::nullopt;
  const std::optional<std::int64_t> seconds = wholeSecondsSince1970(date);
  if (!seconds) return std::nullopt;
  if (!usesLocalZone_) {
    const std::int64_t day = floorDivide(*seconds + offset_, kSecondsPerDay) + days;
    return dateFromSeconds(day * kSecondsPerDay - offset_);
  }
  const auto time = static_cast<std::time_t>(*seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  return localMidnight(local, days);
}

std::optional<Date> Calendar::addingDays(Date date, std::int64_t days) const {
  if (days < -kMaximumDayStep || days > kMaximumDayStep) return std::nullopt;
  const std::optional<std::int64_t> seconds = wholeSecondsSince1970(date);
  if (!seconds) return std::nullopt;
  const double fraction = date.timeIntervalSince1970() - static_cast<double>(*seconds);
  std::optional<Date> whole;
  if (!usesLocalZone_) {
    whole = dateFromSeconds(*seconds + days * kSecondsPerDay);
  } else {
    const auto time = static_cast<std::time_t>(*seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return std::nullopt;
    local.tm_mday += static_cast<int>(days);
    local.tm_isdst = -1;
    errno = 0;
    const std::time_t result = std::mktime(&local);
    if (result == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    whole = dateFromSeconds(static_cast<std::int64_t>(result));
  }
  if (!whole) return std::nullopt;
  return *whole + fraction;
}

std::optional<std::int64_t> Calendar::wholeDays(Date from, Date to) const {
  if (!wholeSecondsSince1970(from) || !wholeSecondsSince1970(to)) return std::nullopt;
  const double difference = to.timeIntervalSince(from);
  auto days = static_cast<std::int64_t>(std::trunc(difference / kSecondsPerDay));
  if (!usesLocalZone_) return days;
  // Local days are 23 to 25 hours long: step from the estimate to the exact count.
  const auto reaches = [&](std::int64_t count) {
    const std::optional<Date> shifted = addingDays(from, count);
    return shifted && (difference >= 0 ? *shifted <= to : *shifted >= to);
  };
  const std::int64_t step = difference >= 0 ? 1 : -1;
  while (days != 0 && !reaches(days)) days -= step;
  while (reaches(days + step)) days += step;
  return days;
}

std::optional<Calendar::TimeOfDay> Calendar::timeOfDay(Date date) const {
  const std::optional<std::tm> civil = civilTime(date, usesLocalZone_, offset_);
  if (!civil) return std::nullopt;
  return TimeOfDay{civil->tm_hour, civil->tm_min};
}

bool Calendar::isDateInWeekend(Date date) const {
  const std::optional<std::tm> civil = civilTime(date, usesLocalZone_, offset_);
  return civil && (civil->tm_wday == 0 || civil->tm_wday == 6);
}

}  // namespace kivo::platform::foundation

#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Foundation/Date.hpp"

namespace kivo::platform::foundation {

// The Gregorian calendar in one time zone: day boundaries and day arithmetic for statistics that
// group instants by calendar day.
//
// `current()` follows the user's time zone as the C library sees it (TZ, else /etc/localtime), so
// a day is 23 or 25 hours long across a daylight-saving change. `fixedOffset` is a zone with a
// constant offset from UTC, for data and tests that must not depend on the machine.
class Calendar {
 public:
  static Calendar current();
  static Calendar fixedOffset(std::int32_t secondsEastOfUTC);
  static Calendar utc() { return fixedOffset(0); }

  // The first instant of the day that holds `date` (local midnight, or the first existing instant
  // of the day where midnight is skipped); with `addingDays`, of the day that many calendar days
  // later (earlier when negative). Nothing for a date that is not finite, or when the input or the
  // result lies outside the years 1 to 9999.
  std::optional<Date> startOfDay(Date date, std::int64_t addingDays = 0) const;
  // The same wall-clock time `days` calendar days later (earlier when negative), the fraction of a
  // second kept: across a daylight-saving change such a day is 23 or 25 hours long. Nothing under
  // the same conditions as startOfDay.
  std::optional<Date> addingDays(Date date, std::int64_t days) const;

  // The whole calendar days from `from` to `to`, the part of a day left over dropped (towards
  // zero): the largest n with addingDays(from, n) not past `to`, negative when `to` is earlier.
  // So 23 hours either way are 0 days, and a day across a daylight-saving change counts as one
  // whatever its length. Nothing under the same conditions as startOfDay.
  std::optional<std::int64_t> wholeDays(Date from, Date to) const;

  struct TimeOfDay {
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    bool operator==(const TimeOfDay&) const = default;
  };
  // The wall-clock hour and minute of the date; nothing for a date startOfDay has no day for.
  std::optional<TimeOfDay> timeOfDay(Date date) const;
  // Whether the date falls on a Saturday or a Sunday; false for a date without a day.
  bool isDateInWeekend(Date date) const;

  friend bool operator==(const Calendar&, const Calendar&) = default;

 private:
  Calendar(bool usesLocalZone, std::int32_t offset) : usesLocalZone_(usesLocalZone), offset_(offset) {}

  bool usesLocalZone_ = true;
  std::int32_t offset_ = 0;
};

}  // namespace kivo::platform::foundation

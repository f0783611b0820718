/*
 * Checks day arithmetic in UTC, at fixed offsets and in the local zone. Inputs are ISO 8601 texts
 * turned into dates, and most results are turned back into UTC text, so a shifted midnight shows
 * up as a different hour. Tests of local time first set a zone with ScopedTimeZone and then ask
 * for Calendar::current(). Dates the calendar cannot handle give an empty optional.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Support/TestEnvironment.hpp"

using kivo::platform::foundation::Calendar;
using kivo::platform::foundation::Date;

namespace {

// A text that does not parse makes value() throw, which fails the test instead of continuing with
// a wrong date.
Date at(const char* iso8601) { return Date::fromISO8601(iso8601).value(); }

// Turns an empty result into visible text, so a mismatch can be read in the failure message.
std::string text(const std::optional<Date>& date) { return date ? date->iso8601String() : "<none>"; }

}  // namespace

TEST(CalendarTest, FixedOffsetDaysStartAtLocalMidnight) {
  const Calendar utc = Calendar::utc();
  EXPECT_EQ(text(utc.startOfDay(at("2025-03-01T23:59:59Z"))), "2025-03-01T00:00:00Z");
  EXPECT_EQ(text(utc.startOfDay(at("1969-12-31T12:00:00Z"))), "1969-12-31T00:00:00Z");  // before 1970
  EXPECT_EQ(text(utc.startOfDay(at("2025-03-01T10:00:00Z"), -6)), "2025-02-23T00:00:00Z");

  const Calendar tokyo = Calendar::fixedOffset(9 * 3600);
  // 16:00 UTC is already 01:00 on March 2 in Tokyo, whose midnight is 15:00 UTC on March 1. In
  // Honolulu, 05:00 UTC is still 19:00 on February 28, so that day began at 10:00 UTC.
  EXPECT_EQ(text(tokyo.startOfDay(at("2025-03-01T16:00:00Z"))), "2025-03-01T15:00:00Z");
  const Calendar honolulu = Calendar::fixedOffset(-10 * 3600);
  EXPECT_EQ(text(honolulu.startOfDay(at("2025-03-01T05:00:00Z"))), "2025-02-28T10:00:00Z");
}

TEST(CalendarTest, LocalDaysFollowDaylightSavingChanges) {
  const kivo::test::ScopedTimeZone zone("America/New_York");
  const Calendar local = Calendar::current();
  // 2025-03-09 has 23 hours there: midnight is at -05:00, the next midnight at -04:00.
  EXPECT_EQ(text(local.startOfDay(at("2025-03-09T12:00:00-04:00"))), "2025-03-09T05:00:00Z");
  // The second argument counts calendar days, not blocks of 24 hours: these two midnights are 23
  // hours apart.
  EXPECT_EQ(text(local.startOfDay(at("2025-03-09T12:00:00-04:00"), 1)), "2025-03-10T04:00:00Z");
  // Taking 24 hours from midnight on March 10 would give 23:00 on March 8, the wrong day.
  EXPECT_EQ(text(local.startOfDay(at("2025-03-10T00:30:00-04:00"), -1)), "2025-03-09T05:00:00Z");
}

TEST(CalendarTest, AddingDaysKeepsTheWallClockTime) {
  EXPECT_EQ(text(Calendar::utc().addingDays(at("2025-03-01T10:00:00Z"), -7)), "2025-02-22T10:00:00Z");
  const kivo::test::ScopedTimeZone zone("America/New_York");
  const Calendar local = Calendar::current();
  // 01:00 on 2025-03-10 (-04:00) is 23 hours after 01:00 on 2025-03-09 (-05:00, before the change);
  // noon to noon is 24 hours, and the fraction of a second stays.
  EXPECT_EQ(text(local.addingDays(at("2025-03-10T01:00:00-04:00"), -1)), "2025-03-09T06:00:00Z");
  // A quarter of a second is exact in binary, so adding it brings no rounding of its own.
  const Date noon = at("2025-03-10T12:00:00-04:00") + 0.25;
  EXPECT_DOUBLE_EQ(local.addingDays(noon, -1)->timeIntervalSince1970(), noon.timeIntervalSince1970() - 24 * 3600);
  // Four million days are about 10,950 years, which leads far before the year 1.
  EXPECT_FALSE(local.addingDays(Date::now(), -4'000'000));
  EXPECT_FALSE(local.addingDays(Date::fromTimeIntervalSinceReferenceDate(std::numeric_limits<double>::quiet_NaN()), 1));
}

TEST(CalendarTest, DatesOutsideTheCalendarHaveNoDay) {
  for (const Calendar& calendar : {Calendar::utc(), Calendar::current()}) {
    EXPECT_FALSE(
        calendar.startOfDay(Date::fromTimeIntervalSinceReferenceDate(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_FALSE(
        calendar.startOfDay(Date::fromTimeIntervalSinceReferenceDate(std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(calendar.startOfDay(Date::fromTimeIntervalSinceReferenceDate(1e300)));
    // The smallest 64-bit integer has no positive counterpart, so careless arithmetic on the day
    // count would overflow.
    EXPECT_FALSE(calendar.startOfDay(Date::now(), std::numeric_limits<std::int64_t>::min()));
    EXPECT_FALSE(calendar.startOfDay(Date::now(), 4'000'000));  // beyond the year 9999
    // 700,000 days are roughly 1,900 years, which still lands in the first centuries and is
    // accepted.
    EXPECT_TRUE(calendar.startOfDay(Date::now(), -700'000));
  }
}

TEST(CalendarTest, WholeDaysDropTheLeftOverPartOfADay) {
  const Calendar utc = Calendar::utc();
  EXPECT_EQ(utc.wholeDays(at("2025-03-05T12:00:00Z"), at("2025-03-06T11:00:00Z")), 0);  // 23 hours
  // Counting cuts toward zero in both directions, so 23 hours back is 0 and not -1; likewise 5
  // days and 1 hour back is -5.
  EXPECT_EQ(utc.wholeDays(at("2025-03-06T11:00:00Z"), at("2025-03-05T12:00:00Z")), 0);  // 23 hours back
  EXPECT_EQ(utc.wholeDays(at("2025-03-05T12:00:00Z"), at("2025-03-06T12:00:00Z")), 1);
  EXPECT_EQ(utc.wholeDays(at("2025-03-10T12:00:00Z"), at("2025-03-05T11:00:00Z")), -5);
  EXPECT_EQ(utc.wholeDays(at("2025-03-05T12:00:00Z"), at("2025-04-09T12:00:00Z")), 35);
  EXPECT_FALSE(utc.wholeDays(Date::fromTimeIntervalSinceReferenceDate(std::numeric_limits<double>::quiet_NaN()),
                             Date::now()));

  const kivo::test::ScopedTimeZone zone("America/New_York");
  const Calendar local = Calendar::current();
  // 23 hours from noon before the change to noon after it are a whole day there.
  EXPECT_EQ(local.wholeDays(at("2025-03-08T12:00:00-05:00"), at("2025-03-09T12:00:00-04:00")), 1);
  EXPECT_EQ(local.wholeDays(at("2025-03-09T12:00:00-04:00"), at("2025-03-08T12:00:00-05:00")), -1);
  // One minute short of noon is not yet a whole day, even on the day with 23 hours.
  EXPECT_EQ(local.wholeDays(at("2025-03-08T12:00:00-05:00"), at("2025-03-09T11:59:00-04:00")), 0);
  // February 1 to April 1 is 28 + 31 = 59 days, but the end is an hour short of noon, so 58 are
  // whole.
  EXPECT_EQ(local.wholeDays(at("2025-02-01T12:00:00-05:00"), at("2025-04-01T11:00:00-04:00")), 58);
}

TEST(CalendarTest, TimeOfDayAndWeekendsFollowTheCalendarsZone) {
  const Date date = at("2025-03-01T23:30:00Z");  // a Saturday in UTC
  EXPECT_EQ(Calendar::utc().timeOfDay(date), (Calendar::TimeOfDay{23, 30}));
  EXPECT_EQ(Calendar::fixedOffset(9 * 3600).timeOfDay(date), (Calendar::TimeOfDay{8, 30}));
  EXPECT_TRUE(Calendar::utc().isDateInWeekend(date));
  EXPECT_TRUE(Calendar::fixedOffset(9 * 3600).isDateInWeekend(date));                           // Sunday morning there
  EXPECT_FALSE(Calendar::fixedOffset(-10 * 3600).isDateInWeekend(at("2025-03-01T05:00:00Z")));  // Friday
  EXPECT_FALSE(Calendar::utc().isDateInWeekend(at("2025-03-03T00:00:00Z")));                    // Monday
  // Days before 1970 have negative numbers, where a plain remainder by seven can be negative; this
  // Sunday and the Monday after it cover that side.
  EXPECT_TRUE(Calendar::utc().isDateInWeekend(at("1969-12-28T10:00:00Z")));                     // a Sunday before 1970
  EXPECT_FALSE(Calendar::utc().isDateInWeekend(at("1969-12-29T10:00:00Z")));

  const kivo::test::ScopedTimeZone zone("Asia/Tokyo");
  EXPECT_EQ(Calendar::current().timeOfDay(date), (Calendar::TimeOfDay{8, 30}));
  EXPECT_TRUE(Calendar::current().isDateInWeekend(date));
  EXPECT_FALSE(Calendar::current().timeOfDay(Date::fromTimeIntervalSinceReferenceDate(1e300)));
}

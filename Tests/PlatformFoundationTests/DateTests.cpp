#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "Platform/Foundation/Date.hpp"

using kivo::platform::foundation::Date;
using kivo::platform::foundation::ISO8601Options;

namespace {

constexpr ISO8601Options kFractional{.fractionalSeconds = true};

Date at(double secondsSinceReferenceDate) {
  return Date::fromTimeIntervalSinceReferenceDate(secondsSinceReferenceDate);
}

}  // namespace

TEST(Date, HoldsSecondsSinceTheReferenceDate) {
  EXPECT_EQ(Date().timeIntervalSinceReferenceDate(), 0.0);
  EXPECT_EQ(Date::fromTimeIntervalSince1970(978307200.0), Date());
  EXPECT_EQ(at(-978307200.0).timeIntervalSince1970(), 0.0);
  EXPECT_EQ(at(0.1).timeIntervalSinceReferenceDate(), 0.1);

  const Date date = at(100.0);
  EXPECT_EQ(date + 1.5, at(101.5));
  EXPECT_EQ(date - 1.5, at(98.5));
  EXPECT_EQ(at(101.5) - date, 1.5);
  EXPECT_LT(date, date + 0.001);
  Date moved = date;
  moved += 2;
  EXPECT_EQ(moved.timeIntervalSince(date), 2.0);
}

TEST(Date, ConvertsToAndFromTheSystemClock) {
  using namespace std::chrono;
  const sys_days day = 2025y / March / 1;
  const system_clock::time_point point = day + 8h + 15min + 30s + 250ms;
  const Date date = Date::fromTimePoint(point);
  EXPECT_EQ(date.iso8601String(kFractional), "2025-03-01T08:15:30.250Z");
  EXPECT_EQ(date.timePoint(), point);
  EXPECT_EQ(Date::fromTimePoint(system_clock::time_point{}).timeIntervalSince1970(), 0.0);
  // Far outside the clock's range: clamped, never overflowing.
  EXPECT_EQ(at(1e300).timePoint(), system_clock::time_point::max());
  EXPECT_EQ(at(-1e300).timePoint(), system_clock::time_point::min());

  const Date before = Date::now();
  const Date after = Date::fromTimePoint(system_clock::now());
  EXPECT_LE(before, after);
}

TEST(Date, WritesISO8601InUTC) {
  const struct {
    double seconds;
    const char* whole;
    const char* fractional;
  } cases[] = {
      {0, "2001-01-01T00:00:00Z", "2001-01-01T00:00:00.000Z"},
      {-0.5, "2000-12-31T23:59:59Z", "2000-12-31T23:59:59.500Z"},  // fraction dropped towards the past
      {0.999, "2001-01-01T00:00:00Z", "2001-01-01T00:00:00.999Z"},
      {59.9996, "2001-01-01T00:00:59Z", "2001-01-01T00:01:00.000Z"},  // rounds into the next second
      {5.001, "2001-01-01T00:00:05Z", "2001-01-01T00:00:05.001Z"},
      {762505200.0, "2025-03-01T07:00:00Z", "2025-03-01T07:00:00.000Z"},
      {-978307200.0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
      {730857600.0, "2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(at(c.seconds).iso8601String(), c.whole) << c.seconds;
    EXPECT_EQ(at(c.seconds).iso8601String(kFractional), c.fractional) << c.seconds;
  }
  EXPECT_EQ(at(std::nan("")).iso8601String(), "");
  EXPECT_EQ(at(std::numeric_limits<double>::infinity()).iso8601String(), "");
  EXPECT_EQ(at(1e300).iso8601String(), "");
}

TEST(Date, ReadsISO8601) {
  const struct {
    const char* text;
    bool fractional;
    double seconds;
  } cases[] = {
      {"2001-01-01T00:00:00Z", false, 0},
      {"2025-03-01T07:00:00Z", false, 762505200.0},
      {"2025-03-01T08:00:00+01:00", false, 762505200.0},
      {"2025-03-01T06:30:00-00:30", false, 762505200.0},
      {"2024-02-29T00:00:00Z", false, 730857600.0},
      {"1970-01-01T00:00:00Z", false, -978307200.0},
      {"2001-01-01T00:00:05.001Z", true, 5.001},
      {"2001-01-01T00:00:00.5Z", true, 0.5},
      {"2000-12-31T23:59:59.250Z", true, -0.75},
      {"2001-01-01T00:00:00.123456789Z", true, 0.123456789},
  };
  for (const auto& c : cases) {
    const auto date = Date::fromISO8601(c.text, {.fractionalSeconds = c.fractional});
    ASSERT_TRUE(date.has_value()) << c.text;
    EXPECT_EQ(date->timeIntervalSinceReferenceDate(), c.seconds) << c.text;
  }
  // What it writes it reads back.
  for (double seconds : {0.0, 762505200.0, -1.0, 252000000000.0}) {
    EXPECT_EQ(Date::fromISO8601(at(seconds).iso8601String()), at(seconds));
  }
  EXPECT_EQ(Date::fromISO8601(at(5.001).iso8601String(kFractional), kFractional), at(5.001));
}

TEST(Date, RejectsMalformedISO8601) {
  for (const char* text : {
           "",
           "2025-03-01T07:00:00.250Z",   // a fraction without the fractional option
           "2025-03-01T07:00:00",        // no zone
           "2025-03-01T07:00:00z",       // lower-case zone
           "2025-03-01 07:00:00Z",       // blank for T
           "2025-03-01T07:00:00Z ",      // trailing blank
           "2025-13-01T07:00:00Z",       // month 13
           "2023-02-29T07:00:00Z",       // not a leap year
           "2025-04-31T07:00:00Z",       //
           "2025-03-01T24:00:00Z",       // hour 24
           "2025-03-01T07:60:00Z",       //
           "2025-03-01T07:00:60Z",       //
           "2025-03-01T07:00:00+0100",   // offset without colon
           "2025-03-01T07:00:00+24:00",  //
           "25-03-01T07:00:00Z",         // short year
           "0000-03-01T07:00:00Z",       // no year zero
       }) {
    EXPECT_FALSE(Date::fromISO8601(text).has_value()) << text;
  }
  for (const char* text : {"2025-03-01T07:00:00Z", "2025-03-01T07:00:00.Z", "2025-03-01T07:00:00.1234567890Z"}) {
    EXPECT_FALSE(Date::fromISO8601(text, kFractional).has_value()) << text;
  }
}

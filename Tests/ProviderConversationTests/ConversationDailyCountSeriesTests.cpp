#include <gtest/gtest.h>

#include <vector>

#include "ProviderConversation/ConversationDailyCountSeries.hpp"

using namespace kivo::provider_conversation;
using kivo::platform::foundation::Calendar;
using kivo::platform::foundation::Date;

namespace {

constexpr double kDay = 86400;
const Calendar kUTC = Calendar::utc();
// Noon of some day; its day starts at `kToday`.
const Date kNow = *Date::fromISO8601("2025-06-15T12:00:00Z");
const Date kToday = *Date::fromISO8601("2025-06-15T00:00:00Z");

std::vector<std::int64_t> counts(const ConversationDailyCountSeries& series) {
  std::vector<std::int64_t> result;
  for (const auto& point : series.points) result.push_back(point.count);
  return result;
}

ConversationCreationRecord record(double daysAgo, std::optional<std::string> project = std::nullopt,
                                  bool child = false) {
  return {kNow - daysAgo * kDay, std::move(project), child};
}

}  // namespace

TEST(ConversationDailyCountSeriesTest, TheWindowEndsWithTodayAndIgnoresRecordsOutsideIt) {
  EXPECT_TRUE(ConversationDailyCountSeries::build({record(0)}, 0, std::nullopt, true, kUTC, kNow).points.empty());
  EXPECT_TRUE(ConversationDailyCountSeries::build({record(0)}, -3, std::nullopt, true, kUTC, kNow).points.empty());

  const auto single = ConversationDailyCountSeries::build({record(0), record(0.4)}, 1, std::nullopt, true, kUTC, kNow);
  ASSERT_EQ(single.points.size(), 1u);
  EXPECT_EQ(single.points[0], (ConversationDailyCountPoint{kToday, 2}));

  const auto week = ConversationDailyCountSeries::build({record(0), record(6), record(7), record(-1)}, 7, std::nullopt,
                                                        true, kUTC, kNow);
  EXPECT_EQ(counts(week), (std::vector<std::int64_t>{1, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(week.points.front().day, kToday - 6 * kDay);
  EXPECT_EQ(week.points.back().day, kToday);
  EXPECT_EQ(week.peakCount(), 1);
  EXPECT_EQ(week.totalCount(), 2);
  EXPECT_EQ(ConversationDailyCountSeries{}.peakCount(), 0);
}

TEST(ConversationDailyCountSeriesTest, ProjectAndChildFiltersDropRecords) {
  const std::vector records{record(0), record(0, "/a"), record(0, "/b"), record(0, "/a", true)};
  EXPECT_EQ(counts(ConversationDailyCountSeries::build(records, 1, std::nullopt, false, kUTC, kNow)),
            (std::vector<std::int64_t>{3}));
  EXPECT_EQ(counts(ConversationDailyCountSeries::build(records, 1, std::nullopt, true, kUTC, kNow)),
            (std::vector<std::int64_t>{4}));
  EXPECT_EQ(counts(ConversationDailyCountSeries::build(records, 1, "/a", false, kUTC, kNow)),
            (std::vector<std::int64_t>{1}));
  EXPECT_EQ(counts(ConversationDailyCountSeries::build(records, 1, "/a", true, kUTC, kNow)),
            (std::vector<std::int64_t>{2}));
}

TEST(ConversationDailyCountSeriesTest, DaysFollowTheCalendarsZone) {
  // 23:30 UTC is already the next day nine hours east.
  const Date lateEvening = *Date::fromISO8601("2025-06-14T23:30:00Z");
  const auto tokyo = Calendar::fixedOffset(9 * 3600);
  const auto series = ConversationDailyCountSeries::build({{lateEvening}}, 2, std::nullopt, true, tokyo, kNow);
  EXPECT_EQ(counts(series), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(counts(ConversationDailyCountSeries::build({{lateEvening}}, 2, std::nullopt, true, kUTC, kNow)),
            (std::vector<std::int64_t>{1, 0}));
  // A window the calendar cannot form gives no points.
  EXPECT_TRUE(
      ConversationDailyCountSeries::build({}, std::numeric_limits<std::int64_t>::max(), std::nullopt, true, kUTC, kNow)
          .points.empty());
}

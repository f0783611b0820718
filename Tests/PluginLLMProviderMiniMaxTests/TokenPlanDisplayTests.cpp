/*
 * Checks how token plan records turn into the texts, shares and colours of the quota display. The
 * first tests fill a TokenPlanData by hand and read its own formatting and share functions. The
 * later ones go through TokenPlanDisplayRules, where the plan name picks a metric,
 * intervalDisplay() or weeklyDisplay() gathers the values, and card() turns them into final
 * strings and tints. The chip is worked out from a whole TokenPlanStatus instead. Points in time
 * are in milliseconds, remaining times in seconds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PluginLLMProviderMiniMax/TokenPlanDisplayRules.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanRecords.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace kivo::plugin_llm_provider_minimax;

// 2025-12-17 08:05:00 UTC and 17:30 the same day, 2025-12-18 00:15, in milliseconds.
constexpr std::int64_t morning = 1765958700000;
constexpr std::int64_t evening = 1765992600000;
constexpr std::int64_t nextDay = 1766016900000;

// The texts show local time, so an expected value such as "12/17 08:05" holds in one zone only.
// The member pins the zone to UTC for as long as a test runs.
class TokenPlanTextTest : public ::testing::Test {
 protected:
  kivo::test::ScopedTimeZone zone{"UTC"};
};

// A plan whose two statuses are 1, which a card shows as "Normal". The other fields keep the
// defaults of the record, so a test sets just the values it is about.
TokenPlanData plan(std::string name) {
  TokenPlanData data;
  data.modelName = std::move(name);
  data.intervalStatus = 1;
  data.weeklyStatus = 1;
  return data;
}

// 90061 seconds are 1 day, 1 hour, 1 minute and 1 second, shown as "1d1h"; smaller units are cut,
// not rounded. An end time of 0 becomes a dash while the duration stays, but a remaining time of
// zero or less gives no reset at all. The interval and the week get the same input and have to
// format alike.
TEST_F(TokenPlanTextTest, ResetsShowTheTwoLargestUnitsOfTheRemainingTime) {
  const struct {
    std::int64_t seconds;
    std::int64_t endTime;
    std::optional<TokenPlanData::Reset> reset;
  } cases[] = {
      {90061, morning, TokenPlanData::Reset("12/17 08:05", "1d1h")},
      {86400, morning, TokenPlanData::Reset("12/17 08:05", "1d")},
      {3600, 0, TokenPlanData::Reset("—", "1h")},
      {3599, morning, TokenPlanData::Reset("12/17 08:05", "59m59s")},
      {61, morning, TokenPlanData::Reset("12/17 08:05", "1m1s")},
      {59, morning, TokenPlanData::Reset("12/17 08:05", "59s")},
      {0, morning, std::nullopt},
      {-5, morning, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    auto data = plan("general");
    data.remainsTime = c.seconds;
    data.endTime = c.endTime;
    data.weeklyRemainsTime = c.seconds;
    data.weeklyEndTime = c.endTime;
    EXPECT_EQ(data.intervalReset(), c.reset);
    EXPECT_EQ(data.weeklyReset(), c.reset);
  }
  // The arguments run from days down to seconds. Zero parts are dropped wherever they stand, so 0,
  // 2, 0, 7 leaves 2 hours and 7 seconds with no minutes between them.
  EXPECT_EQ(TokenPlanData::durationParts(0, 2, 0, 7),
            (std::vector<std::pair<DurationUnit, std::int64_t>>{{DurationUnit::hour, 2}, {DurationUnit::second, 7}}));
  EXPECT_EQ(durationUnitFromString("minute"), DurationUnit::minute);
  EXPECT_EQ(durationUnitFromString("Minute"), std::nullopt);
}

TEST_F(TokenPlanTextTest, TimesAndRangesAndUsage) {
  // Zero counts as no time and not as the start of 1970. In a range, a zero at either end turns
  // the whole text into one dash.
  EXPECT_EQ(TokenPlanData::timestampText(0), "—");
  EXPECT_EQ(TokenPlanData::timestampText(morning), "12/17 08:05");
  EXPECT_EQ(TokenPlanData::timestampText(morning, "yyyy-MM-dd HH:mm:ss"), "2025-12-17 08:05:00");
  // The end shows its date only if it falls on another day than the start.
  EXPECT_EQ(TokenPlanData::timeRangeText(morning, evening), "12/17 08:05 → 17:30");
  EXPECT_EQ(TokenPlanData::timeRangeText(morning, nextDay), "12/17 08:05 → 12/18 00:15");
  EXPECT_EQ(TokenPlanData::timeRangeText(0, evening), "—");
  EXPECT_EQ(TokenPlanData::timeRangeText(morning, 0), "—");
  EXPECT_EQ(TokenPlanData::usageText(3, 100), "Used 3 / 100");
  // A total of 0 means that there is no limit, so the used count is left out.
  EXPECT_EQ(TokenPlanData::usageText(3, 0), "Unlimited calls");
}

// The general plan's interval and weekly percentages come first and the video calls left come
// last, whatever the order of the list. Here a plan is found by a part of its name in either case,
// as in "Video-01"; planMetric() needs the whole name.
TEST(TokenPlanSummary, TheGeneralPercentagesAndTheVideoCallsLeft) {
  auto general = plan("MiniMax General");
  general.remainingPercent = 80;
  general.weeklyRemainingPercent = 65;
  auto video = plan("Video-01");
  video.intervalTotal = 10;
  // 12 used out of 10 would leave -2; the count stops at 0.
  video.intervalUsage = 12;
  EXPECT_EQ(TokenPlanData::summaryText({video, general}), "80% · 65% · 0");
  EXPECT_EQ(TokenPlanData::summaryText({general}), "80% · 65%");
  // With neither a general nor a video plan there is no summary, which is not the same as an empty
  // text.
  EXPECT_EQ(TokenPlanData::summaryText({plan("speech")}), std::nullopt);
  // INT64_MAX minus -5 does not fit in 64 bits, so the result is held at INT64_MAX. At the other
  // end, INT64_MIN minus 1 gives 0.
  video.intervalTotal = INT64_MAX;
  video.intervalUsage = -5;
  EXPECT_EQ(TokenPlanData::summaryText({video}), std::to_string(INT64_MAX));
  EXPECT_EQ(TokenPlanData::remainingCount(INT64_MIN, 1), 0);
}

// By percentage, or without a metric, the interval's share is 40 / 100 = 0.4. By count it is (8 -
// 6) / 8 = 0.25. The week uses its percentage in each case, 90 / 100 = 0.9.
TEST(TokenPlanFractions, TheIntervalShareByMetricThenTheWeek) {
  auto data = plan("video");
  data.remainingPercent = 40;
  data.weeklyRemainingPercent = 90;
  data.intervalTotal = 8;
  data.intervalUsage = 6;
  EXPECT_EQ(data.remainingFractions(TokenPlanMetric::percent), (std::vector<double>{0.4, 0.9}));
  EXPECT_EQ(data.remainingFractions(std::nullopt), (std::vector<double>{0.4, 0.9}));
  EXPECT_EQ(data.remainingFractions(TokenPlanMetric::count), (std::vector<double>{0.25, 0.9}));
  // Without a total there is no share by count, so the interval's entry is left out and the week's
  // moves to the front. A caller cannot tell the two apart by position alone.
  data.intervalTotal = 0;
  EXPECT_EQ(data.remainingFractions(TokenPlanMetric::count), (std::vector<double>{0.9}));
}

// Case is ignored, but the name has to match as a whole: "general-2" and "my video" contain a
// known name and still get no metric. Without a metric the interval title names no length, while
// the weekly title stays the same.
TEST(TokenPlanDisplayRules, ThePlanNameAsAWholeChoosesTheMetric) {
  const struct {
    const char* name;
    std::optional<TokenPlanMetric> metric;
    const char* label;
  } cases[] = {
      {"General", TokenPlanMetric::percent, "General Model"},
      {"VIDEO", TokenPlanMetric::count, "Video Model"},
      {"general-2", std::nullopt, "Unknown Model"},
      {"my video", std::nullopt, "Unknown Model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = plan(c.name);
    EXPECT_EQ(TokenPlanDisplayRules::planMetric(data), c.metric);
    EXPECT_EQ(TokenPlanDisplayRules::header(c.metric).label, c.label);
    EXPECT_EQ(TokenPlanDisplayRules::intervalDisplay(data).title, c.metric ? "5-Hour Window" : "Current Interval");
    EXPECT_EQ(TokenPlanDisplayRules::weeklyDisplay(data).title, "Weekly Quota");
  }
}

// Each bound belongs to the better colour: 0.5 and above is success, 0.2 up to 0.5 is warning,
// below 0.2 is error. A missing ratio counts as success, and a status that is not normal is an
// error even at 1.0.
TEST(TokenPlanDisplayRules, TintFollowsTheStatusAndTheRemainingRatio) {
  const struct {
    bool isNormal;
    std::optional<double> ratio;
    TokenPlanColor tint;
  } cases[] = {
      {true, 0.5, TokenPlanColor::success},          {true, 1.0, TokenPlanColor::success},
      {true, 0.49, TokenPlanColor::warning},         {true, 0.2, TokenPlanColor::warning},
      {true, 0.19, TokenPlanColor::error},           {true, 0.0, TokenPlanColor::error},
      {true, std::nullopt, TokenPlanColor::success}, {false, 1.0, TokenPlanColor::error},
  };
  for (const auto& c : cases) {
    // The trace prints -1 for a missing ratio, a value that no row uses.
    SCOPED_TRACE(c.ratio.value_or(-1));
    EXPECT_EQ(TokenPlanDisplayRules::tint(c.isNormal, c.ratio), c.tint);
  }
}

TEST(TokenPlanDisplayRules, CardsShowPercentagesOrCallsLeft) {
  auto general = plan("general");
  general.remainingPercent = 100;
  // Status 2 reads as "Exhausted" and sets both colours to error, although the headline and the
  // progress still follow the full 100 percent.
  general.intervalStatus = 2;
  general.intervalUsage = 30;
  general.intervalTotal = 100;
  const auto exhausted = TokenPlanDisplayRules::card(TokenPlanDisplayRules::intervalDisplay(general));
  EXPECT_EQ(exhausted.headline, "100");
  EXPECT_EQ(exhausted.unit, TokenPlanQuotaUnit::percent);
  EXPECT_EQ(exhausted.progressRatio, 1.0);
  EXPECT_EQ(exhausted.statusText, "Exhausted");
  EXPECT_EQ(exhausted.tint, TokenPlanColor::error);
  EXPECT_EQ(exhausted.statusColor, TokenPlanColor::error);
  EXPECT_EQ(exhausted.usageText, "Used 30 / 100");
  // No remaining time was set, so the card has no reset line.
  EXPECT_EQ(exhausted.resetText, std::nullopt);

  // A video plan is measured in calls. With no total the headline is 0 and there is no progress
  // ratio, which keeps the tint at success where a ratio of 0 would make it an error.
  auto video = plan("video");
  video.remainsTime = 3600;
  const auto unlimited = TokenPlanDisplayRules::card(TokenPlanDisplayRules::intervalDisplay(video));
  EXPECT_EQ(unlimited.headline, "0");
  EXPECT_EQ(unlimited.unit, TokenPlanQuotaUnit::calls);
  EXPECT_EQ(unlimited.progressRatio, std::nullopt);
  EXPECT_EQ(unlimited.usageText, "Unlimited calls");
  EXPECT_EQ(unlimited.tint, TokenPlanColor::success);
  EXPECT_EQ(unlimited.statusText, "Normal");
  EXPECT_EQ(unlimited.resetText, "Resets in 1h");

  video.intervalTotal = 10;
  video.intervalUsage = 9;
  // Status 7 is neither 1 nor 2, so the card says "Quota unavailable" and is not normal, while the
  // numbers are still worked out: 10 - 9 leaves 1 call, and 1 / 10 gives 0.1.
  video.intervalStatus = 7;
  const auto counted = TokenPlanDisplayRules::card(TokenPlanDisplayRules::intervalDisplay(video));
  EXPECT_EQ(counted.headline, "1");
  EXPECT_EQ(counted.progressRatio, 0.1);
  EXPECT_EQ(counted.statusText, "Quota unavailable");
  EXPECT_FALSE(counted.isNormal);
}

// After a success the smallest share among the plans, intervals and weeks together, goes through
// the tint bounds. The general plan's 0.3 beats the video's 0.9 and gives a warning. The video
// plan has no total and adds its week only, and "speech", having no metric, counts by percentage,
// so its 0.1 gives an error.
TEST(TokenPlanDisplayRules, TheChipTakesTheColourOfTheSmallestShareLeft) {
  auto general = plan("general");
  general.remainingPercent = 60;
  general.weeklyRemainingPercent = 30;
  auto unlimitedVideo = plan("video");
  unlimitedVideo.weeklyRemainingPercent = 90;
  auto unknown = plan("speech");
  unknown.remainingPercent = 10;
  unknown.weeklyRemainingPercent = 100;
  const struct {
    TokenPlanStatus status;
    TokenPlanColor colour;
  } cases[] = {
      {TokenPlanStatus::authError(), TokenPlanColor::error},
      {TokenPlanStatus::unavailable(), TokenPlanColor::warning},
      {TokenPlanStatus::loading(), TokenPlanColor::primary},
      {TokenPlanStatus::success({general, unlimitedVideo}), TokenPlanColor::warning},
      {TokenPlanStatus::success({unlimitedVideo}), TokenPlanColor::success},
      {TokenPlanStatus::success({unlimitedVideo, unknown}), TokenPlanColor::error},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TokenPlanDisplayRules::chipColor(cases[i].status), cases[i].colour);
  }
  EXPECT_EQ(TokenPlanDisplayRules::chipText(TokenPlanStatus::loading(), "x"), "Loading...");
  // A success without a text to show still reads as loading; the line before shows that a given
  // text is ignored while loading.
  EXPECT_EQ(TokenPlanDisplayRules::chipText(TokenPlanStatus::success({unknown}), std::nullopt), "Loading...");
  EXPECT_EQ(TokenPlanDisplayRules::chipText(TokenPlanStatus::unavailable(), "Unable"), "Unable");
  EXPECT_FALSE(TokenPlanDisplayRules::chipIsClickable(TokenPlanStatus::loading()));
  EXPECT_TRUE(TokenPlanDisplayRules::chipIsClickable(TokenPlanStatus::success({unknown})));
}

}  // namespace

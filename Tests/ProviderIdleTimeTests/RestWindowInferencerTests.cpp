#include <gtest/gtest.h>

#include <cmath>

#include "IdleTestSupport.hpp"
#include "ProviderIdleTime/RestWindowInferencer.hpp"

namespace {

using namespace kivo::provider_idle_time;
using namespace kivo::provider_idle_time::testing;
using kivo::platform::foundation::Calendar;

const RestWindowInferencer inferencer{Calendar::utc()};

std::vector<IdleActivityEvent> joined(std::initializer_list<std::vector<IdleActivityEvent>> parts) {
  std::vector<IdleActivityEvent> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(RestWindowInferencerTest, LearnsTheWeekdayNightFromThreeDays) {
  // Wednesday noon; typing every hour from 09:00 to 22:00 on the Friday before, Monday and Tuesday.
  const auto events = joined({hourly("2026-02-27", 9, 22), hourly("2026-03-02", 9, 22), hourly("2026-03-03", 9, 22)});
  const auto snapshot = inferencer.infer(events, at("2026-03-04T12:00:00Z"));

  const double morning = 3 * (std::exp(-1.0 / 14) + std::exp(-2.0 / 14) + std::exp(-5.0 / 14));
  const double evening = 3 * (1 + std::exp(-1.0 / 14) + std::exp(-4.0 / 14));
  ASSERT_EQ(snapshot.bucketScores.size(), 48u);
  EXPECT_NEAR(snapshot.bucketScores[18], morning, 1e-9);
  EXPECT_NEAR(snapshot.bucketScores[24], morning, 1e-9);
  EXPECT_NEAR(snapshot.bucketScores[26], evening, 1e-9);
  EXPECT_NEAR(snapshot.bucketScores[44], evening, 1e-9);
  EXPECT_EQ(snapshot.bucketScores[45], 0);
  EXPECT_EQ(snapshot.bucketScores[25], 0);

  ASSERT_TRUE(snapshot.restWindow);
  EXPECT_EQ(snapshot.restWindow->startMinuteOfDay, 1350);
  EXPECT_EQ(snapshot.restWindow->endMinuteOfDay, 510);
  EXPECT_EQ(snapshot.restWindow->source, RestWindowSource::weekday);
  EXPECT_EQ(snapshot.restWindow->generatedAt, at("2026-03-04T12:00:00Z"));
  EXPECT_NEAR(snapshot.restWindow->confidence, 0.675, 1e-9);
  EXPECT_EQ(snapshot.restWindow->confidenceLabel(), IdleConfidenceLabel::medium);
  EXPECT_NEAR(snapshot.confidenceBreakdown.dataCoverage, 3.0 / 14, 1e-12);
  EXPECT_EQ(snapshot.confidenceBreakdown.contrast, 1);
  EXPECT_EQ(snapshot.confidenceBreakdown.stability, 0.75);
  EXPECT_EQ(snapshot.observedDayCount, 3);
  EXPECT_EQ(snapshot.eventCount, 42);
  EXPECT_EQ(snapshot.lastActivityAt, at("2026-03-03T22:00:00Z"));
}

TEST(RestWindowInferencerTest, LearnsTheWeekendFromTheWeekendsEventsOnly) {
  const auto events = joined({{event("2026-02-28T10:00:00Z", IdleActivityKind::fileSave),
                               event("2026-02-28T11:00:00Z", IdleActivityKind::fileSave)},
                              hourly("2026-03-05", 0, 23)});
  const auto snapshot = inferencer.infer(events, at("2026-03-07T12:00:00Z"));
  ASSERT_TRUE(snapshot.restWindow);
  EXPECT_EQ(snapshot.restWindow->startMinuteOfDay, 0);
  EXPECT_EQ(snapshot.restWindow->endMinuteOfDay, 480);
  EXPECT_EQ(snapshot.restWindow->source, RestWindowSource::weekend);
  EXPECT_NEAR(snapshot.restWindow->confidence, 0.35 / 6 + 0.45 + 0.2, 1e-9);
  EXPECT_EQ(snapshot.restWindow->confidenceLabel(), IdleConfidenceLabel::high);
  EXPECT_EQ(snapshot.confidenceBreakdown, (ConfidenceBreakdown{1.0 / 6, 1, 1}));
  EXPECT_EQ(snapshot.eventCount, 2);
  EXPECT_EQ(snapshot.observedDayCount, 1);
  EXPECT_EQ(snapshot.lastActivityAt, at("2026-03-05T23:00:00Z"));  // of all recent events
}

TEST(RestWindowInferencerTest, WithoutUsableEventsTheNightIsTheDefault) {
  const std::vector<std::vector<IdleActivityEvent>> logs{
      {},
      {event("2026-01-20T10:00:00Z")},  // more than 35 days old
      {event("2026-03-05T13:00:00Z")},  // a day ahead
  };
  for (const auto& log : logs) {
    const auto snapshot = inferencer.infer(log, at("2026-03-04T12:00:00Z"));
    ASSERT_TRUE(snapshot.restWindow);
    EXPECT_EQ(*snapshot.restWindow, (RestWindow{1350, 450, 0, RestWindowSource::defaultFallback,
                                                at("2026-03-04T12:00:00Z")}));
    EXPECT_EQ(snapshot.restWindow->confidenceLabel(), IdleConfidenceLabel::learning);
    EXPECT_EQ(snapshot.observedDayCount, 0);
    EXPECT_EQ(snapshot.eventCount, 0);
    EXPECT_EQ(snapshot.lastActivityAt, std::nullopt);
    EXPECT_EQ(snapshot.bucketScores, std::vector<double>(48, 0.0));
    EXPECT_EQ(snapshot.confidenceBreakdown, ConfidenceBreakdown::zero);
  }
}

TEST(RestWindowInferencerTest, AnEventLessThanADayAheadCountsFully) {
  const auto ahead = event("2026-03-05T11:00:00Z");  // 23 hours after now
  const auto snapshot = inferencer.infer({ahead}, at("2026-03-04T12:00:00Z"));
  EXPECT_EQ(snapshot.lastActivityAt, ahead.timestamp);
  EXPECT_EQ(snapshot.eventCount, 1);
  EXPECT_EQ(snapshot.bucketScores[22], 3.0);
}

TEST(RestWindowInferencerTest, OldEventsCountButScoreNothingAndPullStabilityToMidnight) {
  // 25 days old: counted, no score; the day's own best start is then bucket 0.
  const auto old = hourly("2026-02-07", 10, 11);
  EXPECT_EQ(inferencer.bucketScores(old, at("2026-03-04T12:00:00Z")), std::vector<double>(48, 0.0));
  EXPECT_EQ(inferencer.stability(old, 0, at("2026-03-04T12:00:00Z")), 1.0);
  EXPECT_EQ(inferencer.stability(old, 24, at("2026-03-04T12:00:00Z")), 0.0);
  EXPECT_EQ(inferencer.stability({event("2026-02-07T10:00:00Z")}, 24, at("2026-03-04T12:00:00Z")), 0.25);
  const auto snapshot = inferencer.infer(old, at("2026-03-04T12:00:00Z"));
  EXPECT_EQ(snapshot.eventCount, 2);
  EXPECT_EQ(snapshot.observedDayCount, 1);
  EXPECT_EQ(snapshot.lastActivityAt, at("2026-02-07T11:00:00Z"));
}

TEST(RestWindowInferencerTest, OnAWeekdayWithOnlyWeekendEventsTheGlobalPassDecides) {
  const auto events = joined({hourly("2026-02-28", 9, 22), hourly("2026-03-01", 9, 22)});
  const auto snapshot = inferencer.infer(events, at("2026-03-04T12:00:00Z"));
  ASSERT_TRUE(snapshot.restWindow);
  EXPECT_EQ(snapshot.restWindow->source, RestWindowSource::globalFallback);
  EXPECT_NEAR(snapshot.confidenceBreakdown.dataCoverage, 2.0 / 14, 1e-12);
  EXPECT_EQ(snapshot.eventCount, 28);
}

TEST(RestWindowInferencerTest, EqualScoresEverywhereGiveTheFirstSixteenBucketWindowWithoutContrast) {
  const auto best = RestWindowInferencer::bestWindow(std::vector<double>(48, 2.0));
  EXPECT_EQ(best.start, 0);
  EXPECT_EQ(best.length, 16);
  // A day spread evenly over all 48 half hours: confidence only from coverage and stability.
  const auto even = halfHourly("2026-03-03", 0, 47);
  const auto snapshot = inferencer.makeSnapshot(even, even, at("2026-03-03T23:59:00Z"), IdleInferenceProfile::weekday);
  ASSERT_TRUE(snapshot.restWindow);
  EXPECT_EQ(snapshot.restWindow->startMinuteOfDay, 0);
  EXPECT_EQ(snapshot.restWindow->endMinuteOfDay, 480);
  EXPECT_EQ(snapshot.confidenceBreakdown.contrast, 0);
  EXPECT_NEAR(snapshot.restWindow->confidence, 0.35 / 14 + 0.2, 1e-9);
}

TEST(RestWindowInferencerTest, AWindowEndingAtMidnightEndsAtMinuteZero) {
  // Busy from 00:00 to 13:30, quiet in the evening: the best run ends exactly at midnight.
  const auto events = halfHourly("2026-03-03", 0, 27);
  const auto snapshot = inferencer.makeSnapshot(events, events, at("2026-03-03T23:59:00Z"), IdleInferenceProfile::weekday);
  ASSERT_TRUE(snapshot.restWindow);
  EXPECT_EQ(snapshot.restWindow->endMinuteOfDay, 0);
  EXPECT_EQ(snapshot.restWindow->startMinuteOfDay, 28 * 30);
}

}  // namespace

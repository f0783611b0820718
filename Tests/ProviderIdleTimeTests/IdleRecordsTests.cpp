#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "IdleTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderIdleTime/IdleInferenceRecords.hpp"

namespace {

using namespace kivo::provider_idle_time;
using kivo::provider_idle_time::testing::at;
using kivo::platform::foundation::Calendar;
using kivo::platform::json::Json;
using kivo::platform::json::JsonError;

TEST(IdleRecordsTest, KindsCarryTheirRawValuesWeightsAndIntervals) {
  struct Row {
    IdleActivityKind kind;
    const char* raw;
    double weight;
    double interval;
  };
  const Row rows[] = {
      {IdleActivityKind::appBecameActive, "appBecameActive", 1.0, 300},
      {IdleActivityKind::editorInput, "editorInput", 3.0, 60},
      {IdleActivityKind::fileSave, "fileSave", 2.0, 30},
      {IdleActivityKind::terminalCommandStarted, "terminalCommandStarted", 2.0, 60},
      {IdleActivityKind::agentMessageSent, "agentMessageSent", 3.0, 15},
      {IdleActivityKind::projectChanged, "projectChanged", 1.5, 60},
  };
  ASSERT_EQ(allIdleActivityKinds.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(allIdleActivityKinds[i], rows[i].kind);
    EXPECT_EQ(toString(rows[i].kind), rows[i].raw);
    EXPECT_EQ(idleActivityKindFromString(rows[i].raw), rows[i].kind);
    EXPECT_EQ(weight(rows[i].kind), rows[i].weight);
    EXPECT_EQ(minimumRecordingInterval(rows[i].kind), rows[i].interval);
  }
  EXPECT_EQ(idleActivityKindFromString("EditorInput"), std::nullopt);
}

TEST(IdleRecordsTest, EventsCodeWithUpperCaseIdsAndWholeSecondDates) {
  const IdleActivityEvent event{kivo::platform::foundation::UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value(),
                                at("2026-03-02T09:41:07Z") + 0.75, IdleActivityKind::fileSave};
  const Json written(event);
  EXPECT_EQ(written, Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"fileSave",
                                     "timestamp":"2026-03-02T09:41:07Z"})"));
  const auto read = written.get<IdleActivityEvent>();
  EXPECT_EQ(read.timestamp, at("2026-03-02T09:41:07Z"));
  EXPECT_EQ(Json::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":"fileSave",
                            "timestamp":"2026-03-02T09:41:07Z"})")
                .get<IdleActivityEvent>()
                .id,
            event.id);
  for (const char* text : {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"typing","timestamp":"2026-03-02T09:41:07Z"})",
                           R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"fileSave"})",
                           R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"fileSave","timestamp":794000000})"}) {
    EXPECT_THROW(kivo::platform::json::decode<IdleActivityEvent>(Json::parse(text)), JsonError) << text;
  }
}

TEST(IdleRecordsTest, SnapshotsLeaveOutAbsentFieldsAndNeedTheRest) {
  const IdleInferenceSnapshot bare{std::nullopt, 0, 0, std::nullopt, {}, ConfidenceBreakdown::zero};
  const Json written(bare);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bucketScores", "confidenceBreakdown", "eventCount", "observedDayCount"}));
  EXPECT_EQ(written.get<IdleInferenceSnapshot>(), bare);
  EXPECT_EQ(ConfidenceBreakdown::zero, (ConfidenceBreakdown{0, 0, 0}));

  const IdleInferenceSnapshot full{RestWindow{1350, 510, 0.675, RestWindowSource::weekday, at("2026-03-04T12:00:00Z")},
                                   3, 42, at("2026-03-03T22:00:00Z"), std::vector<double>(48, 0.5),
                                   ConfidenceBreakdown{0.25, 1, 0.75}};
  EXPECT_EQ(Json(full).get<IdleInferenceSnapshot>(), full);
  EXPECT_EQ(Json(full)["restWindow"]["generatedAt"], "2026-03-04T12:00:00Z");
  IdleInferenceSnapshot other = full;
  other.bucketScores[47] = 0.25;
  EXPECT_NE(other, full);

  Json nullWindow = Json(full);
  nullWindow["restWindow"] = nullptr;
  EXPECT_EQ(nullWindow.get<IdleInferenceSnapshot>().restWindow, std::nullopt);
  Json noScores = Json(full);
  noScores.erase("bucketScores");
  EXPECT_THROW(kivo::platform::json::decode<IdleInferenceSnapshot>(noScores), JsonError);
  Json badSource = Json(full);
  badSource["restWindow"]["source"] = "nightly";
  EXPECT_THROW(kivo::platform::json::decode<IdleInferenceSnapshot>(badSource), JsonError);

  other.bucketScores[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(kivo::platform::json::dump(Json(other)), JsonError);
}

TEST(IdleRecordsTest, PredictionsNeedEverythingButTheirWindow) {
  const IdlePrediction prediction{at("2026-03-04T23:00:00Z"), 3600, false, 0.69, std::nullopt};
  Json written(prediction);
  EXPECT_FALSE(written.contains("restWindow"));
  EXPECT_EQ(written.get<IdlePrediction>(), prediction);
  written.erase("isLikelyIdle");
  EXPECT_THROW(kivo::platform::json::decode<IdlePrediction>(written), JsonError);
}

TEST(IdleRecordsTest, LabelsFollowConfidenceAndSource) {
  const auto window = [](double confidence, RestWindowSource source) {
    return RestWindow{0, 480, confidence, source, {}};
  };
  EXPECT_EQ(window(0.4499, RestWindowSource::weekday).confidenceLabel(), IdleConfidenceLabel::learning);
  EXPECT_EQ(window(0.45, RestWindowSource::weekday).confidenceLabel(), IdleConfidenceLabel::medium);
  EXPECT_EQ(window(0.7, RestWindowSource::globalFallback).confidenceLabel(), IdleConfidenceLabel::high);
  EXPECT_EQ(window(0.9, RestWindowSource::defaultFallback).confidenceLabel(), IdleConfidenceLabel::learning);
  EXPECT_EQ(window(std::nan(""), RestWindowSource::weekend).confidenceLabel(), IdleConfidenceLabel::learning);
}

TEST(IdleRecordsTest, WindowsContainMinutesAcrossMidnightAndCoverByTheirEnds) {
  const Calendar utc = Calendar::utc();
  const RestWindow night{1350, 510, 0.8, RestWindowSource::weekday, {}};
  EXPECT_TRUE(night.contains(at("2026-03-04T22:30:00Z"), utc));
  EXPECT_FALSE(night.contains(at("2026-03-04T22:29:59Z"), utc));
  EXPECT_TRUE(night.contains(at("2026-03-05T08:29:59Z"), utc));
  EXPECT_FALSE(night.contains(at("2026-03-05T08:30:00Z"), utc));
  EXPECT_TRUE(night.contains(at("2026-03-05T08:30:00Z"), Calendar::fixedOffset(-3600)));  // 07:30 there

  const RestWindow toMidnight{1200, 0, 0.8, RestWindowSource::weekday, {}};
  EXPECT_TRUE(toMidnight.contains(at("2026-03-04T23:59:00Z"), utc));
  EXPECT_FALSE(toMidnight.contains(at("2026-03-04T00:00:00Z"), utc));
  const RestWindow empty{600, 600, 0.8, RestWindowSource::weekday, {}};
  EXPECT_FALSE(empty.contains(at("2026-03-04T10:00:00Z"), utc));

  EXPECT_TRUE(night.covers(at("2026-03-04T23:00:00Z"), 0, utc));
  EXPECT_FALSE(night.covers(at("2026-03-04T23:00:00Z"), -1, utc));
  EXPECT_TRUE(night.covers(at("2026-03-04T23:00:00Z"), 9.5 * 3600, utc));
  EXPECT_FALSE(night.covers(at("2026-03-04T23:00:00Z"), 9.5 * 3600 + 0.001, utc));
  EXPECT_TRUE(night.covers(at("2026-03-04T23:00:00Z"), 25 * 3600, utc));  // only the ends count
  EXPECT_FALSE(night.covers(at("2026-03-04T12:00:00Z"), 0, utc));
}

}  // namespace

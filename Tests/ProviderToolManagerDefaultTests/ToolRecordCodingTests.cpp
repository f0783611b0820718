#include <gtest/gtest.h>

#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/ToolCallRecordCoding.hpp"
#include "ProviderToolManager/ToolJobCoding.hpp"
#include "ProviderToolManager/ToolJobLifecycle.hpp"

namespace {

using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallInteractionState;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::json::Json;
using kivo::platform::json::JsonError;
using kivo::platform::json::OrderedJson;
using namespace kivo::provider_tool_manager;

std::vector<std::string> keysOf(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

ToolCallRecord bareRecord() {
  return ToolCallRecord{.id = "R1",
                        .toolName = "read_file",
                        .toolDisplayName = "Read a.txt",
                        .conversationID = UUID::random(),
                        .createdAt = Date::fromTimeIntervalSinceReferenceDate(10),
                        .startedAt = Date::fromTimeIntervalSinceReferenceDate(11),
                        .argumentsJSON = "{}",
                        .resultContent = "text",
                        .riskLevel = "low"};
}

TEST(ToolCallRecordCodingTest, WritesOnlyPresentOptionalsAndRequiresTheRest) {
  const auto record = bareRecord();
  const OrderedJson written = record;
  EXPECT_EQ(keysOf(written),
            (std::vector<std::string>{"id", "toolName", "toolDisplayName", "conversationID", "createdAt", "startedAt",
                                      "argumentsJSON", "resultContent", "resultIsError", "riskLevel"}));
  EXPECT_EQ(written.get<ToolCallRecord>(), record);

  Json withNullTurn = Json(record);
  withNullTurn["turnID"] = nullptr;
  EXPECT_EQ(withNullTurn.get<ToolCallRecord>().turnID, std::nullopt);

  Json withoutRisk = Json(record);
  withoutRisk.erase("riskLevel");
  EXPECT_THROW(withoutRisk.get<ToolCallRecord>(), JsonError);
}

TEST(ToolCallRecordCodingTest, RestoresTheStoredResultOrRebuildsOne) {
  auto record = bareRecord();
  const ToolCallResult stored{.content = "full text",
                              .executedAt = Date::fromTimeIntervalSinceReferenceDate(1234.5),
                              .duration = 0.25,
                              .awaitingUserResponse = true,
                              .interactionState = ToolCallInteractionState::answered("yes")};
  record.resultJSON = Json(stored).dump();
  EXPECT_EQ(restoredResult(record), stored);

  for (std::optional<std::string> unreadable : {std::optional<std::string>(), std::optional<std::string>("")}) {
    record.resultJSON = unreadable;
    record.resultIsError = true;
    record.duration = 2.0;
    const Date before = Date::now();
    const auto rebuilt = restoredResult(record);
    EXPECT_EQ(rebuilt.content, "text");
    EXPECT_TRUE(rebuilt.isError);
    EXPECT_EQ(rebuilt.duration, 2.0);
    EXPECT_FALSE(rebuilt.awaitingUserResponse);
    EXPECT_FALSE(rebuilt.interactionState.has_value());
    EXPECT_GE(rebuilt.executedAt, before);
  }
}

TEST(ToolJobCodingTest, MadeAndReadJobsFillIdAndUpdateTime) {
  const ToolCall toolCall{.id = "call-1", .name = "bash", .arguments = "{}"};
  const auto created = Date::fromTimeIntervalSinceReferenceDate(50);
  const auto job = makeToolJob(std::nullopt, UUID::random(), std::nullopt, toolCall, ToolJobStatus::queued, created);
  EXPECT_EQ(job.id, "call-1");
  EXPECT_EQ(job.updatedAt, created);

  const OrderedJson written = job;
  EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "conversationID", "toolCall", "status", "createdAt",
                                                       "updatedAt", "latestOutput", "outputByteCount"}));
  EXPECT_EQ(written.get<ToolJob>(), job);

  Json withoutID = Json(job);
  withoutID["id"] = nullptr;
  withoutID["toolCall"]["id"] = "other";
  EXPECT_EQ(withoutID.get<ToolJob>().id, "other");

  Json withoutUpdate = Json(job);
  withoutUpdate.erase("updatedAt");
  EXPECT_THROW(withoutUpdate.get<ToolJob>(), JsonError);

  for (const char* status : {"Completed", "timed_out", ""}) {
    Json badStatus = Json(job);
    badStatus["status"] = status;
    EXPECT_THROW(badStatus.get<ToolJob>(), JsonError) << status;
  }
  Json timedOut = Json(job);
  timedOut["status"] = "timedOut";
  EXPECT_EQ(timedOut.get<ToolJob>().status, ToolJobStatus::timedOut);

  EXPECT_EQ(Json(ToolJobProgress{.message = "working"}).dump(), R"({"message":"working"})");
}

TEST(ToolJobCodingTest, TransitionsFollowTheLifecycle) {
  using S = ToolJobStatus;
  const S all[] = {S::queued,    S::running, S::waitingForUser, S::cancelling,
                   S::completed, S::failed,  S::cancelled,      S::timedOut};
  // Rows: from; columns: to, in case order.
  const char* allowed[] = {"11110111", "01111111", "01111111", "00010111"};
  for (int from = 0; from < 8; ++from) {
    for (int to = 0; to < 8; ++to) {
      const bool expected = from < 4 ? allowed[from][to] == '1' : from == to;
      EXPECT_EQ(canTransition(all[from], all[to]), expected) << from << " -> " << to;
    }
    EXPECT_EQ(isTerminal(all[from]), from >= 4);
  }
}

}  // namespace

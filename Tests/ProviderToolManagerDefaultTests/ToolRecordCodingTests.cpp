#include <gtest/gtest.h>

#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/ToolCallRecordCoding.hpp"
#include "ProviderToolManager/ToolJobCoding.hpp"
#include "ProviderToolManager/ToolJobLifecycle.hpp"
#include "ProviderToolManager/ToolJobRecord.hpp"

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

TEST(ToolJobRecordTest, ArgumentsHashIsFnv1aOverTheBytesWithoutLeadingZeros) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", "cbf29ce484222325"},
      {"{}", "8f44b07b5901a25"},
  };
  for (const auto& [text, hash] : vectors) EXPECT_EQ(ToolJobRecord::argumentsHashFor(text), hash) << text;
  EXPECT_NE(ToolJobRecord::argumentsHashFor(R"({"a":1,"b":2})"), ToolJobRecord::argumentsHashFor(R"({"b":2,"a":1})"));
  EXPECT_NE(ToolJobRecord::argumentsHashFor(R"({"a":1})"), ToolJobRecord::argumentsHashFor(R"({"a": 1})"));
}

TEST(ToolJobRecordTest, JsonWritesPresentOptionalsAndRequiresTheRest) {
  ToolJobRecord bare{.id = "J1",
                     .conversationID = UUID::random(),
                     .toolName = "bash",
                     .argumentsJSON = "{}",
                     .argumentsHash = ToolJobRecord::argumentsHashFor("{}"),
                     .status = ToolJobStatus::running,
                     .createdAt = Date::fromTimeIntervalSinceReferenceDate(5),
                     .updatedAt = Date::fromTimeIntervalSinceReferenceDate(6),
                     .latestOutput = "out",
                     .outputByteCount = 3};
  const OrderedJson written = bare;
  EXPECT_EQ(keysOf(written),
            (std::vector<std::string>{"id", "conversationID", "toolName", "argumentsJSON", "argumentsHash", "status",
                                      "createdAt", "updatedAt", "latestOutput", "outputByteCount", "cancelRequested"}));
  EXPECT_EQ(written["status"], "running");
  EXPECT_EQ(written.get<ToolJobRecord>(), bare);

  ToolJobRecord full = bare;
  full.toolCallID = "c1";
  full.turnID = UUID::random();
  full.startedAt = Date::fromTimeIntervalSinceReferenceDate(7);
  full.processID = 0;
  full.completedAt = Date::fromTimeIntervalSinceReferenceDate(8);
  full.result = ToolCallResult{.content = "done", .executedAt = Date::fromTimeIntervalSinceReferenceDate(8)};
  full.errorMessage = "none";
  EXPECT_EQ(Json(full).template get<ToolJobRecord>(), full);
  EXPECT_NE(full, [&] {
    auto withoutProcess = full;
    withoutProcess.processID.reset();
    return withoutProcess;
  }());

  Json nullTurn = full;
  nullTurn["turnID"] = nullptr;
  EXPECT_EQ(nullTurn.get<ToolJobRecord>().turnID, std::nullopt);
  for (const char* required : {"cancelRequested", "argumentsHash", "updatedAt"}) {
    Json missing = bare;
    missing.erase(required);
    EXPECT_THROW(missing.get<ToolJobRecord>(), JsonError) << required;
  }
  Json badStatus = bare;
  badStatus["status"] = "Completed";
  EXPECT_THROW(badStatus.get<ToolJobRecord>(), JsonError);
}

}  // namespace

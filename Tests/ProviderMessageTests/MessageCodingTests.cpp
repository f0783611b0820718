#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Platform/Json/Json.hpp"
#include "ProviderMessage/Message.hpp"

using namespace kivo::provider_message;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::json::Json;
using kivo::platform::json::JsonError;
using kivo::platform::json::parse;

namespace {

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

Json minimalMessage() {
  return parse(
      R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "conversationID": "0F0E0D0C-0B0A-4908-8706-050403020100",
                   "role": "assistant", "content": "hi", "createdAt": 700000000.5})");
}

Message fullMessage() {
  MessageToolCall call{.id = "call-1",
                       .name = "read_file",
                       .arguments = R"({"path":"a"})",
                       .result = MessageToolResult{.content = "done",
                                                   .duration = 0.25,
                                                   .isError = true,
                                                   .imageAttachments = {{"AAAA", "image/png"}},
                                                   .awaitingUserResponse = true,
                                                   .interactionState = MessageToolInteractionState::answered("yes")},
                       .displayDescription = "Reading a",
                       .authorizationState = "userApproved"};
  return Message{.id = UUID::random(),
                 .conversationID = UUID::random(),
                 .role = MessageRole::assistant,
                 .content = "answer",
                 .createdAt = Date::fromTimeIntervalSinceReferenceDate(800000000.25),
                 .turnID = UUID::random(),
                 .metadata = {{"kivo.timelineEvent", "agent-loop-retry"}, {"agentLoopRetryAttempt", "2"}},
                 .isError = true,
                 .providerID = "openai",
                 .modelName = "gpt",
                 .rawErrorDetail = "detail",
                 .httpStatusCode = 429,
                 .httpBody = "{}",
                 .renderKind = "agent-loop-retry",
                 .preferredRendererID = "core-agent-loop-retry",
                 .toolCallID = "call-0",
                 .reasoningContent = "thinking",
                 .thinkingSignature = "sig",
                 .redactedThinkingData = std::vector<std::string>{"r1", "r2"},
                 .toolCalls = std::vector<MessageToolCall>{call},
                 .inputTokenCount = 10,
                 .outputTokenCount = 0,
                 .cachedInputTokenCount = 3,
                 .cacheWriteInputTokenCount = 4,
                 .cacheTotalInputTokenCount = 17,
                 .responseID = "resp",
                 .requestID = "req",
                 .rawResponseJSON = "{\"a\":1}",
                 .rawStreamEventsJSON = "[]",
                 .stopReason = "stop",
                 .latencyMs = 12.5,
                 .timeToFirstTokenMs = 3.0,
                 .streamingDurationMs = 9.5,
                 .imageAttachments = {{"QUJD", "image/jpeg"}}};
}

}  // namespace

TEST(MessageCodingTest, MinimalObjectReadsDefaultsAndGainsExactlyTheAlwaysWrittenKeys) {
  const Message message = minimalMessage().get<Message>();
  EXPECT_EQ(message.role, MessageRole::assistant);
  EXPECT_EQ(message.createdAt, Date::fromTimeIntervalSinceReferenceDate(700000000.5));
  EXPECT_TRUE(message.metadata.empty());
  EXPECT_FALSE(message.isError);
  EXPECT_TRUE(message.imageAttachments.empty());
  EXPECT_EQ(message, (Message{.id = message.id,
                              .conversationID = message.conversationID,
                              .role = MessageRole::assistant,
                              .content = "hi",
                              .createdAt = message.createdAt}));

  const Json written = message;
  std::set<std::string> expected = keysOf(minimalMessage());
  expected.insert({"metadata", "isError", "imageAttachments"});
  EXPECT_EQ(keysOf(written), expected);
  EXPECT_EQ(written["metadata"], Json::object());
  EXPECT_EQ(written["isError"], false);
  EXPECT_EQ(written["imageAttachments"], Json::array());
}

TEST(MessageCodingTest, EveryFieldRoundTripsUnderItsOwnKey) {
  const Message message = fullMessage();
  const Json written = message;
  EXPECT_EQ(written.size(), 34u);
  EXPECT_EQ(written["id"], message.id.uuidString());
  EXPECT_EQ(written["role"], "assistant");
  EXPECT_EQ(written["toolCalls"][0]["result"]["interactionState"], parse(R"({"answered": {"_0": "yes"}})"));
  EXPECT_EQ(written["toolCalls"][0]["result"]["isError"], true);
  EXPECT_EQ(parse(kivo::platform::json::dump(written)).get<Message>(), message);
}

TEST(MessageCodingTest, NullAndMissingOptionalKeysReadAsAbsentFalseOrEmpty) {
  Json object = minimalMessage();
  object["isError"] = nullptr;
  object["turnID"] = nullptr;
  object["metadata"] = nullptr;
  object["imageAttachments"] = nullptr;
  object["toolCalls"] = nullptr;
  object["note"] = "ignored";
  const Message message = object.get<Message>();
  EXPECT_FALSE(message.isError);
  EXPECT_FALSE(message.turnID);
  EXPECT_TRUE(message.metadata.empty());
  EXPECT_FALSE(message.toolCalls);
  EXPECT_EQ(message, minimalMessage().get<Message>());
}

TEST(MessageCodingTest, AValueOfTheWrongKindFailsTheWholeRead) {
  const struct {
    const char* key;
    Json value;
  } cases[] = {
      {"role", "Assistant"},
      {"role", "assistant "},
      {"role", "\xff"},  // not UTF-8: still a plain reading error
      {"content", nullptr},
      {"createdAt", "2025-01-01"},
      {"metadata", Json{{"count", 1}}},
      {"isError", 0},
      {"httpStatusCode", 1.5},
      {"inputTokenCount", "10"},
      {"latencyMs", true},
      {"redactedThinkingData", Json::array({"a", 1})},
      {"toolCalls", Json::array({Json{{"id", "c"}, {"arguments", "{}"}}})},
      {"imageAttachments", Json::array({Json{{"data", "AAAA"}}})},
  };
  for (const auto& [key, value] : cases) {
    Json object = minimalMessage();
    object[key] = value;
    EXPECT_THROW(object.get<Message>(), JsonError) << key << " = " << value.dump();
  }
  Json missing = minimalMessage();
  missing.erase("conversationID");
  EXPECT_THROW(missing.get<Message>(), JsonError);
}

TEST(MessageCodingTest, TheFirstOffendingKeyInFieldOrderIsReported) {
  Json object = minimalMessage();
  object["stopReason"] = 5;
  object["role"] = "robot";
  try {
    object.get<Message>();
    FAIL() << "read succeeded";
  } catch (const JsonError& error) {
    EXPECT_EQ(error.codingPath(), "role");
  }
}

TEST(MessageCodingTest, EqualityComparesEveryFieldButNotMetadataOrder) {
  const Message message = fullMessage();
  Message other = message;
  other.streamingDurationMs = 9.75;
  EXPECT_NE(message, other);

  Message first = message;
  Message second = message;
  first.metadata = {};
  second.metadata = {};
  first.metadata.emplace("b", "2");
  first.metadata.emplace("a", "1");
  second.metadata.emplace("a", "1");
  second.metadata.emplace("b", "2");
  EXPECT_EQ(first, second);
}

TEST(MessageCodingTest, AbsentAndEmptyListsAreDifferentValuesWithDifferentForms) {
  Message absent = minimalMessage().get<Message>();
  Message empty = absent;
  empty.toolCalls = std::vector<MessageToolCall>{};
  empty.redactedThinkingData = std::vector<std::string>{};
  EXPECT_NE(absent, empty);

  const Json absentJSON = absent;
  const Json emptyJSON = empty;
  EXPECT_FALSE(absentJSON.contains("toolCalls"));
  EXPECT_FALSE(absentJSON.contains("redactedThinkingData"));
  EXPECT_EQ(emptyJSON["toolCalls"], Json::array());
  EXPECT_EQ(emptyJSON["redactedThinkingData"], Json::array());
  EXPECT_EQ(emptyJSON.get<Message>(), empty);
}

TEST(MessageCodingTest, ToolResultWritesOnlyWhatDiffersFromTheReadDefaults) {
  const MessageToolResult plain{.content = "ok"};
  const Json written = plain;
  EXPECT_EQ(written, Json({{"content", "ok"}}));
  EXPECT_EQ(written.get<MessageToolResult>(), plain);

  EXPECT_EQ(Json(MessageToolResult{.content = "x", .isError = true})["isError"], true);
  const auto fromOtherWriter = parse(R"({"content": "x", "isError": false, "awaitingUserResponse": null,
                                          "imageAttachments": null, "duration": 2})")
                                   .get<MessageToolResult>();
  EXPECT_EQ(fromOtherWriter, (MessageToolResult{.content = "x", .duration = 2.0}));
}

TEST(MessageCodingTest, ToolCallWithoutAuthorizationStateOmitsTheKey) {
  const MessageToolCall call{.id = "c", .name = "n", .arguments = "{}"};
  const Json written = call;
  EXPECT_EQ(keysOf(written), (std::set<std::string>{"id", "name", "arguments"}));
  EXPECT_EQ(written.get<MessageToolCall>(), call);
  EXPECT_THROW(parse(R"({"id": "c", "name": "n"})").get<MessageToolCall>(), JsonError);
}

TEST(MessageCodingTest, InteractionStateNeedsExactlyOneCaseKey) {
  EXPECT_EQ(Json(MessageToolInteractionState::waiting()), parse(R"({"waiting": {}})"));
  EXPECT_EQ(parse(R"({"answered": {"_0": "x"}, "note": 1})").get<MessageToolInteractionState>(),
            MessageToolInteractionState::answered("x"));
  EXPECT_EQ(parse(R"({"waiting": {"ignored": true}})").get<MessageToolInteractionState>(),
            MessageToolInteractionState::waiting());

  for (const char* text : {R"({"waiting": {}, "answered": {"_0": "x"}})", "{}", R"({"note": 1})"}) {
    try {
      parse(text).get<MessageToolInteractionState>();
      ADD_FAILURE() << text << " was read";
    } catch (const JsonError& error) {
      EXPECT_EQ(error.kind(), JsonError::Kind::typeMismatch) << text;
      EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.") << text;
    }
  }
  for (const char* text : {R"({"answered": {}})", R"({"answered": "x"})", R"({"waiting": 1})"}) {
    EXPECT_THROW(parse(text).get<MessageToolInteractionState>(), JsonError) << text;
  }

  // Inside a result the error carries the path of the state object.
  try {
    parse(R"({"content": "c", "interactionState": {}})").get<MessageToolResult>();
    FAIL() << "read succeeded";
  } catch (const JsonError& error) {
    EXPECT_EQ(error.codingPath(), "interactionState");
  }
}

TEST(MessageCodingTest, RolesAreTheirExactRawTexts) {
  std::vector<std::string> texts;
  for (const MessageRole role : allMessageRoles) texts.emplace_back(toString(role));
  EXPECT_EQ(texts, (std::vector<std::string>{"system", "user", "assistant", "tool", "error", "status"}));
  for (const MessageRole role : allMessageRoles) EXPECT_EQ(messageRoleFromString(toString(role)), role);
  EXPECT_FALSE(messageRoleFromString("User"));
  EXPECT_FALSE(messageRoleFromString("unknown"));
}

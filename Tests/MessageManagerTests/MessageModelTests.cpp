#include <gtest/gtest.h>

#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "PluginMessageManager/MessageModel.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/TestIDs.hpp"

using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_message_manager::MessageModel;
using namespace kivo::provider_message;
namespace persistence = kivo::platform::persistence;

using kivo::test::uuid;

namespace {

Message fullMessage() {
  Message m{.id = uuid(1),
            .conversationID = uuid(2),
            .role = MessageRole::assistant,
            .content = "answer",
            .createdAt = Date::fromTimeIntervalSince1970(1700000000.25)};
  m.turnID = uuid(3);
  m.metadata = {{"kivo.timelineEvent", "x"}, {"imageAttachments", "[{\"a\":1}]"}};
  m.isError = true;
  m.providerID = "p";
  m.modelName = "model";
  m.rawErrorDetail = "detail";
  m.httpStatusCode = 429;
  m.httpBody = "body";
  m.renderKind = "kind";
  m.preferredRendererID = "renderer";
  m.toolCallID = "call";
  m.reasoningContent = "thinking";
  m.thinkingSignature = "sig";
  m.redactedThinkingData = std::vector<std::string>{"r"};
  MessageToolResult result{.content = "ok", .duration = 1.5};
  m.toolCalls = std::vector<MessageToolCall>{{.id = "c1",
                                              .name = "read",
                                              .arguments = "{}",
                                              .result = result,
                                              .displayDescription = "Read",
                                              .authorizationState = "noRisk"}};
  m.inputTokenCount = 10;
  m.outputTokenCount = 20;
  m.cachedInputTokenCount = 3;
  m.cacheWriteInputTokenCount = 4;
  m.cacheTotalInputTokenCount = 17;
  m.responseID = "resp";
  m.requestID = "req";
  m.rawResponseJSON = "{not parsed";
  m.rawStreamEventsJSON = "[also not";
  m.stopReason = "end_turn";
  m.latencyMs = 12.5;
  m.timeToFirstTokenMs = 3.25;
  m.streamingDurationMs = 9.0;
  m.imageAttachments = {MessageImageAttachment{.data = "AAAA", .mimeType = "image/png"}};
  return m;
}

Message plainMessage() {
  return Message{.id = uuid(1),
                 .conversationID = uuid(2),
                 .role = MessageRole::user,
                 .content = "hi",
                 .createdAt = Date::fromTimeIntervalSince1970(-86400.5)};
}

}  // namespace

TEST(MessageModelTest, AMessageSurvivesTheTableExceptRedactedThinkingImagesAndToolResults) {
  const auto directory = kivo::test::makeTempDirectory();
  const auto file = directory / "messages.sqlite";
  const Message original = fullMessage();
  {
    auto container = persistence::ModelContainer::open(file, MessageModel::schema());
    persistence::ModelContext context(container, persistence::ContextIntent::write);
    MessageModel::fromMessage(original).insert(context);
    MessageModel::fromMessage(plainMessage()).insert(context);
    context.save();
  }

  auto container = persistence::ModelContainer::open(file, MessageModel::schema());
  // Columns and stored forms that the store's SQL reads depend on.
  auto connection = container->openConnection();
  auto statement = connection.prepare(
      "SELECT ZID, ZCONVERSATIONID, ZTURNID, ZROLE, ZCREATEDAT, ZISERROR, ZTOOLCALLSJSON, ZMETADATAJSON, "
      "typeof(ZINPUTTOKENCOUNT), typeof(ZLATENCYMS), json_extract(ZMETADATAJSON, '$.imageAttachments') "
      "FROM ZMESSAGEMODEL ORDER BY ZCREATEDAT");
  ASSERT_TRUE(statement.step());  // the plain message, before 1970
  EXPECT_EQ(statement.column(2), persistence::Value());
  EXPECT_EQ(statement.column(3).text(), "user");
  EXPECT_EQ(statement.column(4).real(), -86400.5);
  EXPECT_EQ(statement.column(5).integer(), 0);
  EXPECT_EQ(statement.column(6).text(), "null");
  EXPECT_EQ(statement.column(7).text(), "{}");
  EXPECT_EQ(statement.column(8).text(), "null");
  EXPECT_EQ(statement.column(9).text(), "null");
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.column(0).text(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(statement.column(2).text(), uuid(3).uuidString());
  EXPECT_EQ(statement.column(3).text(), "assistant");
  EXPECT_EQ(statement.column(4).real(), 1700000000.25);
  EXPECT_EQ(statement.column(5).integer(), 1);
  EXPECT_EQ(
      statement.column(6).text(),
      R"([{"arguments":"{}","authorizationState":"noRisk","displayDescription":"Read","id":"c1","name":"read"}])");
  EXPECT_EQ(statement.column(8).text(), "integer");
  EXPECT_EQ(statement.column(9).text(), "real");
  EXPECT_EQ(statement.column(10).text(), "[{\"a\":1}]");

  persistence::ModelContext context(container);
  auto models = MessageModel::fetch(context);
  ASSERT_EQ(models.size(), 2u);
  Message expected = original;
  expected.redactedThinkingData.reset();
  expected.imageAttachments.clear();
  (*expected.toolCalls)[0].result.reset();
  EXPECT_EQ(models[0].toMessage(), expected);
  EXPECT_EQ(models[1].toMessage(), plainMessage());
}

TEST(MessageModelTest, AnEmptyToolCallListStaysAnEmptyList) {
  Message message = plainMessage();
  message.toolCalls = std::vector<MessageToolCall>{};
  const auto model = MessageModel::fromMessage(message);
  EXPECT_EQ(model.toolCallsJson, "[]");
  EXPECT_EQ(model.toMessage()->toolCalls, std::vector<MessageToolCall>{});
}

TEST(MessageModelTest, UnreadableJsonDegradesWhileTheRestConverts) {
  struct Case {
    std::optional<std::string> metadataJson;
    std::optional<std::string> toolCallsJson;
  };
  const std::vector<Case> cases = {
      {"{not json", "[{"},
      {"[\"a\"]", "{\"id\":\"c\"}"},
      {R"({"a":"x","b":1})", R"([{"id":"c","name":"n"}])"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto model = MessageModel::fromMessage(fullMessage());
    model.metadataJson = c.metadataJson;
    model.toolCallsJson = c.toolCallsJson;
    const auto message = model.toMessage();
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->metadata.empty());
    EXPECT_EQ(message->toolCalls, std::nullopt);
    EXPECT_EQ(message->content, "answer");
    EXPECT_EQ(message->role, MessageRole::assistant);
    EXPECT_EQ(message->inputTokenCount, 10);
  }
}

TEST(MessageModelTest, IdentityAndRoleMustParseButABadTurnOnlyLosesTheTurn) {
  auto model = MessageModel::fromMessage(fullMessage());
  for (const std::string role : {"Assistant", "assistant ", "bot"}) {
    auto bad = model;
    bad.role = role;
    EXPECT_EQ(bad.toMessage(), std::nullopt) << role;
  }
  auto badID = model;
  badID.id = "not-a-uuid";
  EXPECT_EQ(badID.toMessage(), std::nullopt);
  auto badConversation = model;
  badConversation.conversationId = "";
  EXPECT_EQ(badConversation.toMessage(), std::nullopt);

  auto badTurn = model;
  badTurn.turnId = "turn";
  ASSERT_TRUE(badTurn.toMessage().has_value());
  EXPECT_EQ(badTurn.toMessage()->turnID, std::nullopt);
}

TEST(MessageModelTest, TextThatIsNotUtf8LeavesOnlyItsJsonFieldAbsent) {
  Message message = plainMessage();
  message.metadata = {{"k", std::string("\xff\xfe")}};
  message.toolCalls = std::vector<MessageToolCall>{{.id = "c", .name = "n", .arguments = std::string("\xc3")}};
  const auto model = MessageModel::fromMessage(message);
  EXPECT_EQ(model.metadataJson, std::nullopt);
  EXPECT_EQ(model.toolCallsJson, std::nullopt);
  EXPECT_EQ(model.content, "hi");
}

#include <gtest/gtest.h>

#include "ProviderACP/ACPRequestPermission.hpp"
#include "ProviderACP/SessionUpdate.hpp"
#include "ProviderACP/StopReason.hpp"
#include "WireTestSupport.hpp"

namespace kivo::provider_acp {
namespace {

using test::decode;
using test::decodeFailure;
using test::encode;
using test::json;

TEST(SessionUpdateTest, WritesThePublishedShapes) {
  ToolCallUpdate pending{"c1", "Read a.txt", ToolKind::read, ToolCallStatus::pending};
  const struct {
    SessionUpdate update;
    const char* written;
  } cases[] = {
      {SessionUpdate::agentMessageChunk(ContentBlock::text("Hi")),
       R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})"},
      {SessionUpdate::userMessageChunk(ContentBlock::text("u")),
       R"({"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"u"}})"},
      {SessionUpdate::thoughtMessageChunk(ContentBlock::text("t")),
       R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"t"}})"},
      {SessionUpdate::toolCall(pending),
       R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"Read a.txt","kind":"read","status":"pending"})"},
      // The protocol requires a title on "tool_call".
      {SessionUpdate::toolCall(ToolCallUpdate{"c2"}), R"({"sessionUpdate":"tool_call","toolCallId":"c2","title":""})"},
      {SessionUpdate::toolCallUpdate(ToolCallUpdate{"c1", std::nullopt, std::nullopt, ToolCallStatus::inProgress}),
       R"({"sessionUpdate":"tool_call_update","toolCallId":"c1","status":"in_progress"})"},
      {SessionUpdate::toolCallUpdate(ToolCallUpdate{"c3"}),
       R"({"sessionUpdate":"tool_call_update","toolCallId":"c3"})"},
      {SessionUpdate::plan({PlanEntry{"step", PlanEntryPriority::high, PlanEntryStatus::inProgress}}),
       R"({"sessionUpdate":"plan","entries":[{"content":"step","priority":"high","status":"in_progress"}]})"},
      {SessionUpdate::availableCommands(
           {SlashCommand{"web", "Search the web", SlashCommandInput{"query"}}, SlashCommand{"clear", "Clear"}}),
       R"({"sessionUpdate":"available_commands_update","availableCommands":[
             {"name":"web","description":"Search the web","input":{"hint":"query"}},
             {"name":"clear","description":"Clear"}]})"},
      {SessionUpdate::currentModeUpdate("code"), R"({"sessionUpdate":"current_mode_update","currentModeId":"code"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.update), json(c.written)) << c.written;
    if (c.update.toolCallPayload() == nullptr || c.update.toolCallPayload()->title) test::expectRoundTrip(c.update);
  }
}

TEST(SessionUpdateTest, Failures) {
  const struct {
    const char* text;
    const char* message;  // empty: a generic reading error
  } cases[] = {
      {R"({"sessionUpdate":"Plan","entries":[]})", "未知 sessionUpdate 类型：Plan"},
      {R"({"sessionUpdate":"thought_message_chunk","content":{"type":"text","text":"t"}})",
       "未知 sessionUpdate 类型：thought_message_chunk"},
      {R"({"sessionUpdate":"available_commands","commands":[]})", "未知 sessionUpdate 类型：available_commands"},
      {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"video"}})", "未知 ContentBlock type：video"},
      {R"({"sessionUpdate":"tool_call","toolCallId":"c","content":[{"type":"image"}]})",
       "未知 ToolCallContent type：image"},
      {R"({"content":{"type":"text","text":"t"}})", ""},
      {R"({"sessionUpdate":"tool_call","toolCallId":"c","content":{"type":"content","content":{"type":"text","text":"x"}}})",
       ""},
      {R"({"sessionUpdate":"agent_message_chunk","content":[{"type":"text","text":"t"}]})", ""},
      {R"({"sessionUpdate":"tool_call_update","status":"completed"})", ""},
      {R"({"sessionUpdate":"current_mode_update","currentModeId":null})", ""},
      {R"({"sessionUpdate":"plan","entries":[{"content":"c","priority":"urgent","status":"pending"}]})", ""},
      {R"({"sessionUpdate":"available_commands_update","availableCommands":[{"name":"x"}]})", ""},
  };
  for (const auto& c : cases) {
    const auto failure = decodeFailure<SessionUpdate>(c.text);
    EXPECT_NE(failure, "") << c.text;
    if (*c.message != '\0') {
      EXPECT_EQ(failure, c.message) << c.text;
    }
  }
}

TEST(SessionUpdateTest, ToolCallFieldsReadFromTheSameObject) {
  const auto update = decode<SessionUpdate>(
      R"({"sessionUpdate":"tool_call_update","toolCallId":"c","status":"completed","rawOutput":null,
          "content":[{"type":"content","content":{"type":"text","text":"done"}}]})");
  EXPECT_EQ(update.kind(), SessionUpdate::Kind::toolCallUpdate);
  EXPECT_EQ(*update.toolCallPayload(),
            (ToolCallUpdate{"c", std::nullopt, std::nullopt, ToolCallStatus::completed,
                            std::vector{ToolCallContent::content(ContentBlock::text("done"))}}));
}

TEST(StopReasonTest, WireTexts) {
  const std::pair<StopReason, const char*> cases[] = {{StopReason::endTurn, "end_turn"},
                                                      {StopReason::maxTokens, "max_tokens"},
                                                      {StopReason::maxTurnRequests, "max_turn_requests"},
                                                      {StopReason::refusal, "refusal"},
                                                      {StopReason::cancelled, "cancelled"}};
  for (const auto& [reason, text] : cases) {
    EXPECT_EQ(toString(reason), text);
    EXPECT_EQ(decode<StopReason>(std::string("\"") + text + "\""), reason);
  }
  EXPECT_NE(decodeFailure<StopReason>(R"("End_turn")"), "");
}

TEST(PermissionRecordTest, ParamsAndOptions) {
  ACPRequestPermissionParams params{ACPSessionId("s"),
                                    ToolCallUpdate{"c", "Run?", std::nullopt, ToolCallStatus::pending}};
  EXPECT_EQ(encode(params),
            json(R"({"sessionId":"s","toolCall":{"toolCallId":"c","title":"Run?","status":"pending"},"options":[]})"));
  test::expectRoundTrip(params);
  params.options = {{"allow_once", "Allow", ACPPermissionOptionKind::allowOnce},
                    {"reject_once", "Reject", ACPPermissionOptionKind::rejectOnce}};
  EXPECT_EQ(encode(params)["options"], json(R"([{"optionId":"allow_once","name":"Allow","kind":"allow_once"},
                                                 {"optionId":"reject_once","name":"Reject","kind":"reject_once"}])"));
  test::expectRoundTrip(params);

  EXPECT_EQ(decode<ACPPermissionOption>(R"({"optionId":"a","name":"A","kind":"allow_always"})").kind,
            ACPPermissionOptionKind::allowAlways);
  EXPECT_NE(decodeFailure<ACPPermissionOption>(R"({"optionId":"a","name":"A","kind":"allow"})"), "");
  EXPECT_NE(decodeFailure<ACPPermissionOption>(R"({"optionId":"a","kind":"allow_once"})"), "");
}

TEST(PermissionRecordTest, Outcomes) {
  const auto cancelled = decode<ACPRequestPermissionResult>(R"({"outcome":{"outcome":"cancelled","optionId":"x"}})");
  EXPECT_TRUE(cancelled.outcome.isCancelled());
  EXPECT_EQ(encode(cancelled), json(R"({"outcome":{"outcome":"cancelled"}})"));

  const auto selected = decode<ACPRequestPermissionResult>(R"({"outcome":{"outcome":"selected","optionId":"yes"}})");
  EXPECT_EQ(selected.outcome.optionId(), "yes");
  test::expectRoundTrip(selected);

  const struct {
    const char* text;
    const char* message;
  } failures[] = {
      {R"({"outcome":{"outcome":"Selected","optionId":"yes"}})", "未知 permission outcome：Selected"},
      {R"({"outcome":{"outcome":"allow"}})", "未知 permission outcome：allow"},
      {R"({"outcome":{"outcome":"selected"}})", ""},
      {R"({"outcome":{"outcome":"selected","optionId":null}})", ""},
      {R"({"outcome":"selected"})", ""},
      {R"({})", ""},
      {"null", ""},
  };
  for (const auto& c : failures) {
    const auto failure = decodeFailure<ACPRequestPermissionResult>(c.text);
    EXPECT_NE(failure, "") << c.text;
    if (*c.message != '\0') {
      EXPECT_EQ(failure, c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace kivo::provider_acp

/*
 * Takes the ask_user tool from raw JSON arguments to its result: arguments are either refused with
 * an exact message or turned into a pending response, which is then encoded, decoded and compared.
 * Refusals and options go through the static pendingResponse, which needs no actor; executeResult
 * is a task and is awaited on a scoped main actor. Messages and payloads are compared as whole
 * texts, so rewording a message or reordering the encoded keys fails a test here.
 */
#include <gtest/gtest.h>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginAskUser/AskUserTool.hpp"
#include "Support/AgentToolCalls.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::plugin_ask_user {
namespace {

using platform::json::Json;

// Returns the reason of a refusal so that a table of cases can compare it. Accepted arguments give
// a marker text that equals none of the messages below, so they fail the comparison too.
std::string failure(const Json& object) {
  try {
    (void)AskUserTool::pendingResponse(test::toolArguments(object));
  } catch (const kit_agent_tool::ToolExecutionError& error) {
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
    // function returns a string.
    EXPECT_EQ(error.kind(), kit_agent_tool::ToolExecutionError::Kind::executionFailed);
    EXPECT_EQ(error.toolName(), "ask_user");
    return error.reason();
  }
  return "(no failure)";
}

const std::string questionMessage = "question is required and cannot be empty";
const std::string modeMessage =
    "mode is required. Choose one of: yes_no (是/否), choice (pick from options), free_text (open-ended).";
const std::string emptyMessage =
    "mode=choice requires a non-empty options array. Pass options=[...] with the candidates, or switch to free_text.";
const std::string uniqueMessage =
    "mode=choice requires unique option labels. Duplicate labels are not allowed; make each label distinct.";

TEST(AskUserTool, RefusesArgumentsInTheOrderOfItsChecks) {
  // A numeric question is refused like a blank one. The mode must match exactly, so neither other
  // capitals nor a leading space is forgiven. Blank labels are dropped before the list is checked,
  // so two of them count as no options, not as duplicates; "Debug" and " Debug " are the same
  // label once trimmed.
  const std::vector<std::pair<Json, std::string>> cases{
      {Json{{"question", "  \n "}, {"mode", "yes_no"}}, questionMessage},
      {Json{{"question", 7}, {"mode", "yes_no"}}, questionMessage},
      {Json{{"question", "Go?"}, {"mode", "Yes_No"}}, modeMessage},
      {Json{{"question", "Go?"}, {"mode", " yes_no"}}, modeMessage},
      {Json{{"question", "Go?"}}, modeMessage},
      {Json{{"question", "Which?"}, {"mode", "choice"}}, emptyMessage},
      {Json{{"question", "Which?"}, {"mode", "choice"}, {"options", Json::array({"", "  "})}}, emptyMessage},
      {Json{{"question", "Which?"}, {"mode", "choice"}, {"options", Json::array({"Debug", " Debug "})}}, uniqueMessage},
  };
  for (const auto& [object, message] : cases) EXPECT_EQ(failure(object), message) << object.dump();
}

TEST(AskUserTool, YesNoPayloadIsTheFixedPairAndAwaitsTheUser) {
  platform::async::ScopedMainActor mainActor;
  AskUserTool tool;
  // The question keeps its outer spaces all the way into the payload, and the options a and b are
  // ignored, because yes_no has its own pair.
  const auto call =
      test::toolArguments(Json{{"question", " 继续构建? "}, {"mode", "yes_no"}, {"options", Json::array({"a", "b"})}});
  const auto result = test::await(mainActor, tool.executeResult(call));
  EXPECT_EQ(result.content,
            R"({"toolCallId":"ask_user","question":" 继续构建? ","options":["是","否"],"mode":"yes_no","conversationId":"","verbosity":"standard"})");
  EXPECT_TRUE(result.awaitingUserResponse);
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.interactionState, kit_agent_tool::ToolCallInteractionState::waiting());
  // The summary also shows the question untrimmed, while a blank question falls back to the fixed
  // text.
  EXPECT_EQ(tool.displaySummary(call), "向用户提问： 继续构建? ");
  EXPECT_EQ(tool.displaySummary(test::toolArguments(Json{{"question", " "}})), "Ask the user");
  EXPECT_EQ(tool.riskLevel({}), kit_agent_tool::CommandRiskLevel::safe);
  EXPECT_EQ(tool.executionCapability(), kit_agent_tool::ToolExecutionCapability::interactive);
  EXPECT_EQ(tool.inputSchema(kit_agent_tool::LanguagePreference::english)["required"], Json::array({"question", "mode"}));

  // Options passed along with free_text are dropped rather than refused.
  const auto freeText = AskUserTool::pendingResponse(
      test::toolArguments(Json{{"question", "接下来怎么做?"}, {"mode", "free_text"}, {"options", Json::array({"x"})}}));
  EXPECT_TRUE(freeText.options.empty());
}

TEST(AskUserTool, ChoiceOptionsTakeTheFirstTextualLabelAndANormalisedBadge) {
  // The label 3 is no text, so the value "Release" is taken. An empty label is text and ends the
  // search, so that option is dropped although it has a description. A description used as the
  // label stays as the description too. The bare 42 and the numeric text yield nothing. Of the 20
  // letters in the long badge 16 stay, and a blank badge counts as none, while an empty
  // description is kept.
  const auto response = AskUserTool::pendingResponse(test::toolArguments(
      Json{{"question", "Which build?"},
           {"mode", "choice"},
           {"options", Json::array({Json{{"label", 3}, {"value", "Release"}, {"badge", "  much \n  faster "}}, 42,
                                    Json{{"label", ""}, {"description", "Debug"}}, Json{{"description", "Profile"}},
                                    Json{{"text", 5}}, Json{{"label", "Long"}, {"badge", "abcdefghijklmnopqrst"}},
                                    Json{{"label", "Quiet"}, {"badge", " \t "}, {"description", ""}}})}}));
  const std::vector<AskUserOption> expected{
      {"Release", std::nullopt, "much faster"},
      {"Profile", "Profile", std::nullopt},
      {"Long", std::nullopt, "abcdefghijklmnop"},
      {"Quiet", "", std::nullopt},
  };
  EXPECT_EQ(response.options, expected);
  // Objects come back as objects, bare labels as labels.
  const auto encoded = response.encoded();
  // Absent fields are left out of the object instead of being written as null.
  EXPECT_NE(encoded.find(R"({"label":"Release","badge":"much faster"})"), std::string::npos) << encoded;
  EXPECT_EQ(AskUserPendingResponse::decode(encoded), response);
  // The badge's limit counts user-perceived characters. Each emoji here takes 8 bytes in UTF-8, so
  // a cut at 16 bytes would keep two and a cut at 16 scalars eight.
  std::string emoji;
  for (int i = 0; i < 18; ++i) emoji += "👍🏽";  // one user-perceived character of two scalars
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "👍🏽";
  EXPECT_EQ(normalizedBadge(emoji), sixteen);
}

TEST(AskUserPendingResponse, DecodingNeedsTheFiveKeysAndTakesBareOrObjectOptions) {
  // The mode is the one key left out here, and decoding still succeeds. The badge is normalised on
  // this path as well, "  x  y " becoming "x y".
  const auto decoded = AskUserPendingResponse::decode(
      R"({"toolCallId":"ask_user","question":"Q","options":["A",{"label":"B","badge":"  x  y "}],"conversationId":"","verbosity":"standard"})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->mode, std::nullopt);
  EXPECT_EQ(decoded->options, (std::vector<AskUserOption>{{"A", std::nullopt, std::nullopt}, {"B", std::nullopt, "x y"}}));
  EXPECT_FALSE(AskUserPendingResponse::decode(
      R"({"toolCallId":"ask_user","question":"Q","options":[],"conversationId":""})"));
  // Decoding is stricter than reading the tool's arguments: there a description can stand in for
  // the label, here an object without a label refuses the whole payload.
  EXPECT_FALSE(AskUserPendingResponse::decode(
      R"({"toolCallId":"ask_user","question":"Q","options":[{"description":"no label"}],"conversationId":"","verbosity":"standard"})"));
  EXPECT_FALSE(AskUserPendingResponse::decode("not json"));
}

}  // namespace
}  // namespace kivo::plugin_ask_user

#include <gtest/gtest.h>

#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "Platform/Json/Json.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using namespace testing;

AnthropicCompatibleProviderAdapter adapter(bool caching = false, std::map<std::string, std::string> headers = {}) {
  return AnthropicCompatibleProviderAdapter(AnthropicCompatibleProviderConfiguration{
      "https://api.example.com/v1/messages", {}, std::move(headers), "2023-06-01", 8192, caching});
}

json body(const std::vector<LLMMessage>& messages, bool caching = false,
          std::optional<LLMToolSchemaList> toolList = std::nullopt, std::string_view systemPrompt = "") {
  return adapter(caching).buildRequestBody(messages, "claude-sonnet-4", toolList, systemPrompt);
}

TEST(MessagesRequestTest, RequestHeadersAreAddedNeverReplaced) {
  const auto request =
      adapter(false, {{"anthropic-version", "2099-01-01"}}).buildRequest("https://x/v1/messages", "key");
  EXPECT_EQ(request.httpMethod, "POST");
  EXPECT_EQ(request.timeoutInterval, 60);
  EXPECT_EQ(request.value("x-api-key"), "key");
  EXPECT_EQ(request.value("anthropic-version"), "2023-06-01,2099-01-01");
  EXPECT_EQ(request.value("content-type"), "application/json");
}

TEST(MessagesRequestTest, SystemTextJoinsNonEmptySystemMessages) {
  EXPECT_EQ(body({user("u")})["system"], "");
  EXPECT_EQ(body({user("u")}, false, std::nullopt, "fallback")["system"], "fallback");
  const auto joined =
      body({system("A"), user("u"), system(""), assistant("a"), system("B")}, false, std::nullopt, "unused");
  EXPECT_EQ(joined["system"], "A\n\nB");
  EXPECT_EQ(roles(joined["messages"]), (std::vector<std::string>{"user", "assistant"}));
  EXPECT_EQ(joined["max_tokens"], 8192);
  EXPECT_EQ(joined["model"], "claude-sonnet-4");
  EXPECT_FALSE(joined.contains("tools"));
  EXPECT_FALSE(joined.contains("stream"));
  EXPECT_FALSE(joined.contains("thinking"));
  EXPECT_FALSE(body({user("u")}, false, LLMToolSchemaList{}).contains("tools"));
  EXPECT_EQ(body({user("u")}, false, tools({"my tool"}))["tools"],
            json::parse(R"([{"name":"my_tool","description":"does things","input_schema":{"type":"object"}}])"));
}

TEST(MessagesRequestTest, ToolResultsMergeAndMissingResultsAreSynthesised) {
  auto messages = body({assistant("", {call("c1"), call("c2")}), toolResult("c1", "one")})["messages"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(
      messages[1],
      json::parse(R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c2",)"
                  R"("content":"Tool execution was interrupted before a result was recorded.","is_error":true}]})"));
  EXPECT_EQ(messages[2]["content"][0]["tool_use_id"], "c1");

  LLMMessage failed = toolResult("c3", "boom");
  failed.isError = true;
  messages = body({assistant("", {call("c1"), call("c2"), call("c3")}), toolResult("c1", "a"), toolResult("c2", "b"),
                   failed})["messages"];
  ASSERT_EQ(messages.size(), 2u);
  const json& blocks = messages[1]["content"];
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0]["tool_use_id"], "c1");
  EXPECT_FALSE(blocks[0].contains("is_error"));
  EXPECT_EQ(blocks[2]["is_error"], true);
}

TEST(MessagesRequestTest, MessageForms) {
  const auto a = adapter();
  LLMMessage toolWithoutID = message(MessageRole::tool, "text");
  EXPECT_EQ(a.transformMessage(toolWithoutID), json::parse(R"({"role":"tool","content":"text"})"));

  LLMMessage userWithID = user("result");
  userWithID.toolCallID = "c1";
  EXPECT_EQ(a.transformMessage(userWithID),
            json::parse(R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c1","content":"result"}]})"));

  LLMMessage shot = toolResult("c2", "see");
  shot.images = {image("px")};
  EXPECT_EQ(a.transformMessage(shot)["content"][0]["content"][1]["type"], "image");

  LLMMessage thinking = assistant("answer", {call("c1", "my tool", R"({"path":"a"})"), call("c2", "t", "{")});
  thinking.reasoningContent = "because";
  thinking.thinkingSignature = "sig";
  thinking.redactedThinking = std::vector<LLMRedactedThinkingBlock>{{"opaque"}, {""}};
  EXPECT_EQ(a.transformMessage(thinking), json::parse(R"({"role":"assistant","content":[
      {"type":"redacted_thinking","data":"opaque"},
      {"type":"thinking","thinking":"because","signature":"sig"},
      {"type":"text","text":"answer"},
      {"type":"tool_use","id":"c1","name":"my_tool","input":{"path":"a"}},
      {"type":"tool_use","id":"c2","name":"t","input":{}}]})"));

  LLMMessage signatureOnly = assistant("plain");
  signatureOnly.thinkingSignature = "sig";
  EXPECT_EQ(a.transformMessage(signatureOnly), json::parse(R"({"role":"assistant","content":"plain"})"));

  LLMMessage reasoningOnly = message(MessageRole::user, "x");
  reasoningOnly.reasoningContent = "r";
  EXPECT_EQ(a.transformMessage(reasoningOnly)["role"], "assistant");
}

TEST(MessagesRequestTest, PromptCachingMarksTheLastTextOnly) {
  auto messages = body({user("first"), user("short text")}, true)["messages"];
  EXPECT_EQ(messages[0]["content"], "first");
  EXPECT_EQ(messages[1]["content"],
            json::parse(R"([{"type":"text","text":"short text","cache_control":{"type":"ephemeral"}}])"));

  messages = body({assistant("", {call("c1")}), toolResult("c1", "done")}, true)["messages"];
  EXPECT_FALSE(messages.back()["content"][0].contains("cache_control"));

  LLMMessage withImage = user("look");
  withImage.images = {image("px")};
  messages = body({withImage}, true)["messages"];
  EXPECT_EQ(messages[0]["content"][0]["cache_control"]["type"], "ephemeral");
  EXPECT_FALSE(messages[0]["content"][1].contains("cache_control"));

  EXPECT_EQ(body({user("")}, true)["messages"][0]["content"], "");
  EXPECT_EQ(body({user("x")}, false)["messages"][0]["content"], "x");
}

TEST(MessagesRequestTest, InvalidArgumentsFailTheBody) {
  for (const char* arguments : {"", "[]"}) {
    EXPECT_THROW((void)body({assistant("", {call(std::string("m-") + arguments, "t", arguments)})}),
                 LLMToolCallValidationError);
  }
}

json applied(const LLMConfig& config, std::string_view model, json body = json::object()) {
  AnthropicCompatibleGenerationOptionsApplier::apply(config, model, 8192, body);
  return body;
}

LLMConfig effort(std::optional<std::string> value) {
  LLMConfig config;
  config.reasoningEffort = std::move(value);
  return config;
}

TEST(MessagesGenerationOptionsTest, ThinkingBudgetsRaiseTheTokenLimit) {
  EXPECT_EQ(applied(effort(" High\n"), "claude-sonnet-4"),
            json::parse(R"({"max_tokens":9216,"thinking":{"type":"enabled","budget_tokens":8192}})"));
  EXPECT_EQ(applied(effort("max"), "claude-sonnet-4")["max_tokens"], 33792);
  EXPECT_EQ(applied(effort("medium"), "claude-sonnet-4")["max_tokens"], 8192);  // 4096 + 1024 is below the default
  EXPECT_EQ(applied(effort("none"), "claude-sonnet-4"), json::parse(R"({"max_tokens":8192})"));
  EXPECT_EQ(applied(effort(std::nullopt), "claude-sonnet-4"), json::parse(R"({"max_tokens":8192})"));

  LLMConfig low = effort("low");
  low.maxTokens = 2000;
  EXPECT_EQ(applied(low, "claude-sonnet-4")["max_tokens"], 2048);
  low.temperature = 0.7;
  EXPECT_EQ(applied(low, "claude-sonnet-4")["temperature"], 0.7);

  EXPECT_EQ(applied(effort(std::nullopt), "m", json{{"max_tokens", 100}})["max_tokens"],
            100);  // the body's value stays
}

TEST(MessagesGenerationOptionsTest, OlderModelsAndReasoningOff) {
  EXPECT_FALSE(applied(effort("high"), "claude-3-5-sonnet-latest").contains("thinking"));
  EXPECT_EQ(applied(effort(std::nullopt), "claude-3-opus-20240229")["max_tokens"], 4096);
  EXPECT_EQ(applied(effort("high"), "Claude-3-Haiku")["max_tokens"], 4096);

  // Switching reasoning off keeps thinking off even though the provider still fills an effort.
  LLMConfig off = effort("high");
  off.reasoningOff = true;
  EXPECT_EQ(applied(off, "claude-sonnet-4"), json::parse(R"({"max_tokens":8192})"));
}

TEST(MessagesRequestTest, StreamingBodies) {
  LLMConfig config = effort("low");
  const auto streamed = adapter().buildStreamingRequestBody({user("u"), message(MessageRole::error, "oops")},
                                                            "claude-sonnet-4", std::nullopt, "", config);
  EXPECT_EQ(streamed["stream"], true);
  EXPECT_EQ(streamed["thinking"]["budget_tokens"], 1024);
  EXPECT_EQ(roles(streamed["messages"]), (std::vector<std::string>{"user"}));

  const auto bare = adapter().buildStreamingRequestBody({user("u")}, "claude-sonnet-4", std::nullopt, "");
  EXPECT_EQ(bare["stream"], true);
  EXPECT_FALSE(bare.contains("thinking"));
}

}  // namespace
}  // namespace kivo::kit_llm

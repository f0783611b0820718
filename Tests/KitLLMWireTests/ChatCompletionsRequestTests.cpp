/*
 * Checks the chat completions request an OpenAI-compatible adapter builds: its headers, its
 * messages, its tools and its generation options. Small helpers build an adapter with chosen
 * settings, a plain body from a list of messages, or an options object on its own, and each case
 * compares the resulting JSON with what should go over the wire. The middle part covers repairs to
 * the conversation, such as moving tool results behind their calls and dropping unmatched ones.
 * One case compares the direct text writer with the JSON document route byte for byte, so a change
 * to one of them has to be made in the other too.
 */
#include <gtest/gtest.h>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Wire/LLMToolNameSanitizer.hpp"
#include "Platform/Json/Json.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using namespace testing;

// The defaults ask for usage in streams and leave reasoning out of the messages; a test names only
// the settings it departs from.
OpenAICompatibleProviderAdapter adapter(bool includeUsage = true, bool reasoningInMessages = false,
                                        std::map<std::string, std::string> headers = {},
                                        std::vector<std::string> efforts = {}) {
  return OpenAICompatibleProviderAdapter(
      OpenAICompatibleProviderConfiguration("https://api.example.com/v1/chat/completions", {}, std::move(headers),
                                            includeUsage, false, false, reasoningInMessages, efforts));
}

// Builds the body that is not streamed, with default settings and one fixed model, so the cases
// below differ only in messages, tools and prompt.
json body(const std::vector<LLMMessage>& messages, std::optional<LLMToolSchemaList> toolList = std::nullopt,
          std::string_view systemPrompt = "") {
  return adapter().buildRequestBody(messages, "gpt-5", toolList, systemPrompt);
}

TEST(ChatCompletionsRequestTest, RequestCarriesTheFixedHeadersThenTheExtraOnes) {
  // "Authorization" is given again on purpose: an extra header is joined to the fixed one with a
  // comma and does not replace it.
  const auto request = adapter(true, false, {{"Authorization", "extra"}, {"X-Team", "blue"}})
                           .buildRequest("https://api.example.com/v1/chat/completions", "sk-1");
  EXPECT_EQ(request.httpMethod, "POST");
  EXPECT_EQ(request.timeoutInterval, 60);
  EXPECT_EQ(request.url, "https://api.example.com/v1/chat/completions");
  // Asked for in lower case, as header names are matched without regard to case.
  EXPECT_EQ(request.value("authorization"), "Bearer sk-1,extra");
  EXPECT_EQ(request.value("Content-Type"), "application/json");
  EXPECT_EQ(request.value("X-Team"), "blue");
  EXPECT_TRUE(request.httpBody.empty());
  // An empty key still yields the header, with nothing behind "Bearer ".
  EXPECT_EQ(adapter().buildRequest("u", "").value("Authorization"), "Bearer ");
}

TEST(ChatCompletionsRequestTest, BodySerialisesWithSortedKeysAndSanitisedToolNames) {
  const auto text = platform::json::dump(body({user("hi")}, tools({"my tool.json"})));
  // The keys are in alphabetical order at each level, and the blank and the dot of "my tool.json"
  // have both become underscores.
  EXPECT_EQ(
      text,
      R"({"messages":[{"content":"hi","role":"user"}],"model":"gpt-5","stream":false,)"
      R"("tools":[{"function":{"description":"does things","name":"my_tool_json","parameters":{"type":"object"}},"type":"function"}]})");
  // An empty tool list is treated like an absent one: the key is left out, not sent as an empty
  // array.
  EXPECT_FALSE(body({user("hi")}, LLMToolSchemaList{}).contains("tools"));
  EXPECT_FALSE(body({user("hi")}).contains("tools"));
}

TEST(ChatCompletionsRequestTest, SystemPromptGoesFirstUnlessASystemMessageExists) {
  EXPECT_EQ(roles(body({user("u")}, std::nullopt, "be brief")["messages"]),
            (std::vector<std::string>{"system", "user"}));
  // A system message anywhere in the conversation suppresses the prompt, and it stays in its own
  // place, here behind the user message.
  EXPECT_EQ(roles(body({user("u"), system("s")}, std::nullopt, "be brief")["messages"]),
            (std::vector<std::string>{"user", "system"}));
  // An empty prompt adds no system message.
  EXPECT_EQ(roles(body({user("u")})["messages"]), (std::vector<std::string>{"user"}));
}

TEST(ChatCompletionsRequestTest, ToolResultsMoveBehindTheirCallsAndOrphansAreDropped) {
  // Results that arrive after a user message are moved up to their assistant message.
  auto messages = body({assistant("", {call("A"), call("B")}), user("meanwhile"), toolResult("B", "b"),
                        toolResult("A", "a")})["messages"];
  EXPECT_EQ(roles(messages), (std::vector<std::string>{"assistant", "tool", "tool", "user"}));
  // The moved results keep the order in which they arrived, B before A, not the order of the
  // calls.
  EXPECT_EQ(messages[1]["tool_call_id"], "B");
  EXPECT_EQ(messages[2]["tool_call_id"], "A");
  EXPECT_EQ(messages[0]["tool_calls"].size(), 2u);
  EXPECT_EQ(messages[0]["content"], "");

  // A call without a result is dropped; with no result at all the message has no "tool_calls".
  messages = body({assistant("", {call("A"), call("B")}), toolResult("A", "a")})["messages"];
  ASSERT_EQ(messages[0]["tool_calls"].size(), 1u);
  EXPECT_EQ(messages[0]["tool_calls"][0]["id"], "A");
  // The assistant message itself stays because it has text; only its unanswered call goes.
  messages = body({assistant("thinking", {call("A")}), user("next")})["messages"];
  EXPECT_FALSE(messages[0].contains("tool_calls"));

  // Results nobody asked for, without an id, or holding a permission prompt are not sent.
  LLMMessage noID = message(MessageRole::tool, "x");
  // Three results are dropped here: "ghost" matches no call, the next has no id and the last is a
  // permission prompt. Call A is then unanswered and goes too, leaving an assistant message with
  // empty content.
  messages = body({user("u"), toolResult("ghost", "g"), noID, assistant("", {call("A")}),
                   toolResult("A", R"({"kind":"permission","question":"ok?"})")})["messages"];
  EXPECT_EQ(roles(messages), (std::vector<std::string>{"user", "assistant"}));
  EXPECT_FALSE(messages[1].contains("tool_calls"));
}

TEST(ChatCompletionsRequestTest, RepeatedResultsCollapseAndImagesFollowAsOneUserMessage) {
  LLMMessage shot = toolResult("B", "screenshot taken");
  shot.images = {image("one"), image("two", "image/jpeg")};
  // The second result for A arrives after the screenshot. It replaces the text of the first one
  // but keeps its position, so the order stays A, B.
  const auto messages = body(
      {assistant("", {call("A"), call("B")}), toolResult("A", "first"), shot, toolResult("A", "second")})["messages"];
  // The images wait until the whole run of tool results is over, since a user message between two
  // results would split the run.
  ASSERT_EQ(roles(messages), (std::vector<std::string>{"assistant", "tool", "tool", "user"}));
  EXPECT_EQ(messages[1]["tool_call_id"], "A");
  EXPECT_EQ(messages[1]["content"], "second");
  EXPECT_EQ(messages[2]["content"], "screenshot taken");
  const json& note = messages[3]["content"];
  // One text part followed by the two images. The third part is therefore the JPEG, whose data URL
  // starts with a prefix of 23 characters.
  ASSERT_EQ(note.size(), 3u);
  EXPECT_EQ(note[0]["text"],
            "Updated screenshot returned by the preceding tool result. Use it only as the current visual state of the "
            "requested interface.");
  EXPECT_EQ(note[2]["image_url"]["url"].get<std::string>().substr(0, 23), "data:image/jpeg;base64,");
}

TEST(ChatCompletionsRequestTest, MessageForms) {
  const auto plain = adapter(true, true);
  LLMMessage withImage = user("look");
  withImage.images = {image("px")};
  // With an image the content becomes a list of parts, here the text and the picture, where a
  // message without images has a plain string.
  EXPECT_EQ(plain.transformMessage(withImage)["content"].size(), 2u);

  LLMMessage assistantImage = assistant("text");
  assistantImage.images = {image("px")};
  EXPECT_EQ(plain.transformMessage(assistantImage)["content"], "text");  // images go with user messages only

  LLMMessage reasoning = assistant("answer", {call("c1", "my tool", R"({"a":1})")});
  reasoning.reasoningContent = "because";
  const auto wire = plain.transformMessage(reasoning);
  EXPECT_EQ(wire["reasoning_content"], "because");
  // The arguments go out as a string that contains JSON, not as a nested object, and the tool name
  // is sanitised here as well.
  EXPECT_EQ(wire["tool_calls"][0],
            json::parse(R"({"id":"c1","type":"function","function":{"name":"my_tool","arguments":"{\"a\":1}"}})"));
  // The same message sent through an adapter without the reasoning setting loses its reasoning
  // text.
  EXPECT_FALSE(adapter().transformMessage(reasoning).contains("reasoning_content"));

  LLMMessage userWithID = user("result text");
  // The id decides the form: a user message that carries a tool call id is sent as a tool result.
  userWithID.toolCallID = "c9";
  EXPECT_EQ(plain.transformMessage(userWithID),
            json::parse(R"({"role":"tool","tool_call_id":"c9","content":"result text"})"));
}

TEST(ChatCompletionsRequestTest, InvalidArgumentsFailBeforeAnythingIsBuilt) {
  // An empty string is not JSON, and the other two are valid JSON but not objects. All three are
  // refused, as arguments must be an object.
  for (const char* arguments : {"", "[1]", "\"text\""}) {
    try {
      // The call has no result and would be left out of the body; it is still checked.
      (void)body({user("u"), assistant("", {call("bad-" + std::string(arguments), "write", arguments)})});
      ADD_FAILURE() << "no failure for " << arguments;
    } catch (const LLMToolCallValidationError& error) {
      EXPECT_EQ(error.toolCallID(), "bad-" + std::string(arguments));
      EXPECT_EQ(error.toolName(), "write");
    }
  }
  // An empty object is enough. This call has no result either, so the cases above fail because of
  // their arguments and not because nothing answered them.
  EXPECT_NO_THROW((void)body({assistant("", {call("ok", "write", "{}")})}));
}

TEST(ChatCompletionsRequestTest, StreamingBodyPreparesMessagesAndAddsStreamOptions) {
  LLMConfig config;
  config.model = "gpt-5";
  config.maxTokens = 500;
  config.reasoningEffort = "high";
  // The status message is there to be dropped: only the user message may reach the wire.
  const auto streaming = adapter().buildStreamingRequestBody({user("u"), message(MessageRole::status, "working")},
                                                             "gpt-5", std::nullopt, "", config);
  EXPECT_EQ(streaming["stream"], true);
  EXPECT_EQ(streaming["stream_options"], json::parse(R"({"include_usage":true})"));
  EXPECT_EQ(streaming["max_completion_tokens"], 500);
  EXPECT_EQ(streaming["reasoning_effort"], "high");
  EXPECT_EQ(roles(streaming["messages"]), (std::vector<std::string>{"user"}));

  const auto bare =
      adapter(false).buildStreamingRequestBody({user("u"), message(MessageRole::status, "s")}, "m", std::nullopt, "");
  EXPECT_FALSE(bare.contains("stream_options"));
  EXPECT_EQ(roles(bare["messages"]), (std::vector<std::string>{"user", "status"}));
}

// The body written straight to text must be the bytes of the document written with sorted keys,
// for every message form: tool runs with repeats, orphans and images, reasoning, escapes, ill-formed
// UTF-8, a system prompt, tools and generation options, streamed or not.
TEST(ChatCompletionsRequestTest, BodyTextIsTheDocumentsBytes) {
  // This message and the ones below hold characters a JSON writer has to escape: quotes, a tab, a
  // control character, a backslash and a line feed. The "</b>" checks that both routes treat the
  // slash alike.
  LLMMessage shot = toolResult("B", "screenshot \"taken\"");
  shot.images = {image("one"), image("two", "image/jpeg")};
  LLMMessage withImage = user("look\tat\u0001this");
  withImage.images = {image("px")};
  LLMMessage reasoning = assistant("answer \\ done", {call("c1", "my tool", R"({"a":"</b>"})"), call("c2")});
  reasoning.reasoningContent = "because\n";
  LLMMessage userWithID = user("result text");
  userWithID.toolCallID = "c9";
  // A permission prompt is not sent as a result, so call c2 ends up unanswered in the conversation
  // that uses it.
  LLMMessage permission = toolResult("c2", R"({"kind":"permission"})");

  // From an empty conversation up to the awkward ones. In the last, 0xff and 0xfe can never occur
  // in UTF-8 and 0xe2 0x82 is a three-byte character cut short, while the assistant's text is
  // well-formed and not ASCII.
  const std::vector<std::vector<LLMMessage>> conversations = {
      {},
      {user("hi")},
      {system("rules"), user("u"), assistant("a")},
      {assistant("", {call("A"), call("B")}), user("meanwhile"), toolResult("B", "b"), toolResult("A", "a")},
      {assistant("", {call("A"), call("B")}), toolResult("A", "first"), shot, toolResult("A", "second"),
       toolResult("Z", "orphan")},
      {withImage, reasoning, toolResult("c1", "one"), permission, userWithID},
      {user("bad \xff\xfe utf-8 \xe2\x82"), assistant("\xc3\xa9t\xc3\xa9 \xe6\xbc\xa2"),
       message(MessageRole::status, "working")},
  };
  LLMConfig options;
  options.maxTokens = 500;
  options.temperature = 0.25;
  options.reasoningEffort = "high";
  // 2 reasoning settings, 7 conversations, 2 tool lists and 2 prompts give 56 combinations, each
  // compared plain and streamed.
  for (const bool reasoningInMessages : {false, true}) {
    const auto format = adapter(true, reasoningInMessages);
    for (std::size_t index = 0; index < conversations.size(); ++index) {
      SCOPED_TRACE("conversation " + std::to_string(index) + (reasoningInMessages ? " with reasoning" : ""));
      for (const auto& toolList : {std::optional<LLMToolSchemaList>{}, std::optional(tools({"my tool.json", "b"}))}) {
        for (const std::string_view prompt : {"", "be brief"}) {
          json document = format.buildRequestBody(conversations[index], "gpt-5", toolList, prompt);
          // buildRequestBody takes no options, so they are applied to the document afterwards. The
          // streaming builder below takes them as an argument.
          OpenAICompatibleGenerationOptionsApplier::apply(options, "gpt-5", {}, document);
          EXPECT_EQ(format.requestBodyText(conversations[index], "gpt-5", toolList, prompt, options, false),
                    platform::json::dump(document));
          EXPECT_EQ(format.requestBodyText(conversations[index], "gpt-5", toolList, prompt, options, true),
                    platform::json::dump(
                        format.buildStreamingRequestBody(conversations[index], "gpt-5", toolList, prompt, options)));
        }
      }
    }
  }
  // The text route has to check tool arguments as well; otherwise it would send what the document
  // route refuses.
  EXPECT_THROW((void)adapter().requestBodyText({assistant("", {call("x", "write", "[1]")})}, "m", std::nullopt, "",
                                               options, true),
               LLMToolCallValidationError);
}

// Starts from an empty object, so the result holds just the keys that the options added.
json applied(const LLMConfig& config, std::string_view model, const std::vector<std::string>& efforts = {}) {
  json body = json::object();
  OpenAICompatibleGenerationOptionsApplier::apply(config, model, efforts, body);
  return body;
}

TEST(ChatCompletionsGenerationOptionsTest, TokenLimitKeyDependsOnTheModel) {
  LLMConfig config;
  config.maxTokens = 100;
  config.temperature = 0.2;
  // A vendor prefix before the model name does not hide it: "openai/gpt-5-mini" is treated like a
  // bare gpt-5 name.
  for (const char* model : {"o3-mini", "openai/gpt-5-mini"})
    EXPECT_TRUE(applied(config, model).contains("max_completion_tokens")) << model;
  // The model name is matched by case here, so the upper-case "O3" gets the older "max_tokens"
  // key, as gpt-4o does.
  for (const char* model : {"O3", "gpt-4o"}) EXPECT_EQ(applied(config, model)["max_tokens"], 100) << model;
  EXPECT_EQ(applied(config, "gpt-4o")["temperature"], 0.2);
}

TEST(ChatCompletionsGenerationOptionsTest, ReasoningEffortByModelAndCapability) {
  LLMConfig config;
  // Blanks and capitals are removed before the value is judged, so this counts as "high".
  config.reasoningEffort = "  HiGh\n";
  EXPECT_EQ(applied(config, "gpt-5")["reasoning_effort"], "high");
  // Neither of these two models is given an effort, even though "high" is an ordinary value.
  EXPECT_FALSE(applied(config, "GPT-4.1").contains("reasoning_effort"));
  EXPECT_FALSE(applied(config, "chatgpt-4o-latest").contains("reasoning_effort"));

  // "auto" means that the choice is left open, so nothing is sent.
  config.reasoningEffort = "auto";
  EXPECT_FALSE(applied(config, "gpt-5").contains("reasoning_effort"));

  // "xhigh" is not accepted by default; it goes out only when the caller lists it as an additional
  // effort.
  config.reasoningEffort = "xhigh";
  EXPECT_FALSE(applied(config, "minimax").contains("reasoning_effort"));
  EXPECT_EQ(applied(config, "minimax", {"xhigh"})["reasoning_effort"], "xhigh");
  // A capability, once set, takes precedence over the additional efforts. It names only "low" and
  // "high", so "xhigh" is left out although the caller lists it.
  config.reasoningCapability =
      LLMReasoningCapability({"low", "high"}, LLMReasoningCapability::OffStrategy::omitParameters());
  EXPECT_FALSE(applied(config, "minimax", {"xhigh"}).contains("reasoning_effort"));
}

TEST(ChatCompletionsGenerationOptionsTest, ReasoningOffFollowsTheOffStrategy) {
  LLMConfig config;
  // The effort stays set throughout this case to show that switching reasoning off overrides it.
  config.reasoningEffort = "high";
  config.reasoningOff = true;
  EXPECT_EQ(applied(config, "gpt-5"), json::object());  // no capability: nothing

  using Strategy = LLMReasoningCapability::OffStrategy;
  config.reasoningCapability = LLMReasoningCapability({}, Strategy::disableThinkingParameter());
  // The thinking parameter follows from the strategy alone and is sent even for gpt-4o, which gets
  // no effort in the last check.
  EXPECT_EQ(applied(config, "gpt-4o"), json::parse(R"({"thinking":{"type":"disabled"}})"));
  config.reasoningCapability = LLMReasoningCapability({}, Strategy::omitParameters());
  EXPECT_EQ(applied(config, "gpt-5"), json::object());
  // The strategy names "Minimal" with a capital, and the value sent is in lower case like other
  // efforts.
  config.reasoningCapability = LLMReasoningCapability({"minimal", "high"}, Strategy::lowestEffort("Minimal"));
  EXPECT_EQ(applied(config, "gpt-5"), json::parse(R"({"reasoning_effort":"minimal"})"));
  // For a model that takes no effort, even the lowest one is left out.
  EXPECT_EQ(applied(config, "gpt-4o"), json::object());
}

TEST(ChatCompletionsConfigurationTest, AdditionalEffortsAreNormalised) {
  const OpenAICompatibleProviderConfiguration configuration("u", {}, {}, true, false, false, false,
                                                            {" XHigh ", "", "max", "max"});
  // Entries are trimmed and put in lower case, and empty ones are dropped. Duplicates stay, so
  // code that uses the list must not expect unique values.
  EXPECT_EQ(configuration.additionalReasoningEfforts, (std::vector<std::string>{"xhigh", "max", "max"}));
}

}  // namespace
}  // namespace kivo::kit_llm

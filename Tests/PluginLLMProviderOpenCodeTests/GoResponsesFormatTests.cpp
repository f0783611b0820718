/*
 * Checks how GoProvider translates the Responses wire format in both directions: a request into a
 * JSON body, one event block into stream chunks, and a whole answer into text, tool calls and
 * token counts. The functions are fed literal values, so no request goes out. Tool names make a
 * round trip: the body carries a sanitized name such as read_file, and the decoders take a map
 * that turns it back into read.file. Expected chunks are compared as whole values, so a field set
 * by mistake fails a case just as a missing one does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitLLM/Records/LLMFunctionSchema.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginLLMProviderOpenCode/GoProvider.hpp"

namespace {

using kivo::kit_llm::LLMMessage;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMToolCall;
using kivo::kit_llm::MessageRole;
using kivo::kit_llm::StreamChunk;
using kivo::kit_llm::StreamEventType;
using kivo::platform::foundation::asBytes;
using kivo::platform::json::Json;
using kivo::plugin_llm_provider_open_code::GoProvider;

// Keys are the names on the wire, values the names the caller knows. A name without an entry, such
// as ls or other, passes through unchanged.
const GoProvider::ToolNameMap toolNames{{"read_file", "read.file"}};

StreamChunk textDelta(std::string text) {
  StreamChunk chunk;
  chunk.content = std::move(text);
  chunk.eventType = StreamEventType::textDelta;
  return chunk;
}

// Sets no event type, so a parsed tool call has to keep the type that a fresh chunk starts with.
StreamChunk call(std::string id, std::string name, std::string arguments) {
  StreamChunk chunk;
  chunk.toolCalls = std::vector<LLMToolCall>{{std::move(id), std::move(name), std::move(arguments)}};
  return chunk;
}

// Counts and stop reason stay at their defaults; a case that expects them sets them on the
// returned chunk.
StreamChunk done(std::optional<std::string> responseID = std::nullopt) {
  StreamChunk chunk;
  chunk.isDone = true;
  chunk.responseID = std::move(responseID);
  return chunk;
}

StreamChunk thinkingDelta(std::string text) {
  StreamChunk chunk;
  chunk.content = std::move(text);
  chunk.eventType = kivo::kit_llm::StreamEventType::thinkingDelta;
  return chunk;
}

// The message the JSON parser gives for `text`.
std::string parserMessageOf(const std::string& text) {
  // Asking the parser for its own message keeps the expected error text independent of the
  // parser's wording.
  try {
    (void)kivo::platform::json::parse(text);
  } catch (const kivo::platform::json::JsonError& error) {
    return error.what();
  }
  // Text that parses without an error gives an empty message.
  return {};
}

// Leaves isDone at its default, so a broken stream is told from a finished one by the error field.
StreamChunk failed(std::string message) {
  StreamChunk chunk;
  chunk.error = std::move(message);
  return chunk;
}

// An empty expected list means that the block is passed over without an error, which is how events
// of no interest and deltas with nothing to show are handled.
TEST(GoResponsesEvents, EachBlockGivesAtMostOneChunk) {
  // Cached tokens are a part of the input tokens, not an addition: 10 input tokens with 4 of them
  // cached give a total of 10, not 14.
  StreamChunk counted = done("resp_1");
  counted.inputTokens = 10;
  counted.outputTokens = 5;
  counted.cachedInputTokens = 4;
  counted.cacheTotalInputTokens = 10;
  // An incomplete response passes on just its stop reason: its case below sends the ID r and 3
  // input tokens, and neither reaches the chunk.
  StreamChunk incomplete = done();
  incomplete.stopReason = "max_output_tokens";
  // With no reason in the payload the word incomplete takes its place, so that a cut answer can
  // still be told from a completed one.
  StreamChunk incompleteWithoutReason = done();
  incompleteWithoutReason.stopReason = "incomplete";

  struct Case {
    const char* name;
    std::string block;
    std::vector<StreamChunk> chunks;
  };
  // Unusable input falls into two groups. Bytes that are not UTF-8 and JSON that is no object are
  // dropped silently, while text that does not parse gives an error chunk quoting the parser's
  // message and the raw payload. For function calls, call_id goes before id (c1 is taken, not
  // fc1), missing arguments become an empty object, and a call without a name is dropped.
  const std::vector<Case> cases = {
      {"text delta", R"(data: {"type":"response.output_text.delta","delta":"Hi"})", {textDelta("Hi")}},
      {"escapes in a delta",
       R"(data: {"type":"response.output_text.delta","delta":"a\"b\u00e9\n"})",
       {textDelta("a\"b\u00e9\n")}},
      {"a repeated delta: the last one, as the full parser reads it",
       R"(data: {"type":"response.output_text.delta","delta":"first","delta":"last"})",
       {textDelta("last")}},
      {"a delta that is no text", R"(data: {"type":"response.output_text.delta","delta":5})", {}},
      {"empty delta", R"(data: {"type":"response.output_text.delta","delta":""})", {}},
      {"done marker", "data: [DONE]", {}},
      {"event line only", "event: response.completed", {}},
      {"type from the event line", "event: response.completed\ndata: {\"response\":{\"id\":\"r9\"}}", {done("r9")}},
      {"the type key wins over the event line",
       "event: response.completed\ndata: {\"type\":\"response.output_text.delta\",\"delta\":\"x\"}",
       {textDelta("x")}},
      {"data lines joined without a separator",
       "data: {\"type\":\"response.output_text.delta\",\ndata: \"delta\":\"joined\"}",
       {textDelta("joined")}},
      {"blanks and tabs around lines",
       " \tdata:\t{\"type\":\"response.output_text.delta\",\"delta\":\"t\"} ",
       {textDelta("t")}},
      {"function call under its own name",
       R"(data: {"type":"response.output_item.done","item":{"type":"function_call","call_id":"c1","id":"fc1","name":"read_file","arguments":"{\"path\":\"a\"}"}})",
       {call("c1", "read.file", R"({"path":"a"})")}},
      {"function call without arguments, id from id",
       R"(data: {"type":"response.output_item.done","item":{"type":"function_call","id":"fc2","name":"other"}})",
       {call("fc2", "other", "{}")}},
      {"function call without a name",
       R"(data: {"type":"response.output_item.done","item":{"type":"function_call","call_id":"c3"}})",
       {}},
      {"message item", R"(data: {"type":"response.output_item.done","item":{"type":"message","content":[]}})", {}},
      {"completed with usage",
       R"(data: {"type":"response.completed","response":{"id":"resp_1","usage":{"input_tokens":10,"output_tokens":5,"input_tokens_details":{"cached_tokens":4}}}})",
       {counted}},
      {"completed with counts that are not integers",
       R"(data: {"type":"response.completed","response":{"usage":{"input_tokens":"10","output_tokens":1.5}}})",
       {done()}},
      {"incomplete with a reason",
       R"(data: {"type":"response.incomplete","response":{"id":"r","incomplete_details":{"reason":"max_output_tokens"},"usage":{"input_tokens":3}}})",
       {incomplete}},
      {"incomplete without a reason",
       R"(data: {"type":"response.incomplete","response":{}})",
       {incompleteWithoutReason}},
      {"failed response",
       R"(data: {"type":"response.failed","response":{"error":{"message":"quota"}}})",
       {failed("quota")}},
      {"error with a nested message", R"(data: {"type":"error","error":{"message":"nested"}})", {failed("nested")}},
      {"error with a top-level message", R"(data: {"type":"error","message":"boom"})", {failed("boom")}},
      {"error without a message", "event: error\ndata: {}", {failed("Responses stream failed")}},
      {"invalid JSON breaks the stream",
       "data: {\"type\":",
       {failed("解析失败: " + parserMessageOf("{\"type\":") + "\n原始响应: {\"type\":")}},
      {"reasoning summary",
       R"(data: {"type":"response.reasoning_summary_text.delta","delta":"Hm"})",
       {thinkingDelta("Hm")}},
      {"reasoning text", R"(data: {"type":"response.reasoning_text.delta","delta":"So"})", {thinkingDelta("So")}},
      {"empty reasoning", R"(data: {"type":"response.reasoning_text.delta","delta":""})", {}},
      {"not an object", "data: [1]", {}},
      {"not UTF-8", "data: {\"type\":\"response.output_text.delta\",\"delta\":\"\xff\"}", {}},
      {"another type", R"(data: {"type":"response.created","response":{"id":"r"}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole vectors checks the number of chunks along with their content.
    EXPECT_EQ(GoProvider::parseResponsesEvent(asBytes(c.block), toolNames), c.chunks);
  }
}

// A tool result refers to its call by ID, so a call that arrives without one has to be given one
// here.
TEST(GoResponsesEvents, AFunctionCallWithoutAnyIdGetsAFreshUUID) {
  const std::string block =
      R"(data: {"type":"response.output_item.done","item":{"type":"function_call","name":"x","arguments":"{}"}})";
  // The same block is parsed twice to show that the ID is not derived from the content: two equal
  // calls must stay distinguishable.
  const auto first = GoProvider::parseResponsesEvent(asBytes(block), {});
  const auto second = GoProvider::parseResponsesEvent(asBytes(block), {});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  const std::string id = first[0].toolCalls->at(0).id;
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);
  ASSERT_TRUE(kivo::platform::foundation::UUID::parse(id));
  EXPECT_EQ(kivo::platform::foundation::UUID::parse(id)->uuidString(), id);  // upper case
  EXPECT_NE(second[0].toolCalls->at(0).id, id);
}

// Covers the messages that do not map one to one: seven messages become nine input items, in the
// order of the conversation.
TEST(GoResponsesRequest, MessagesBecomeInputItemsWithToolsAndEffort) {
  LLMRequest request;
  LLMMessage system{.role = MessageRole::system, .content = "be brief"};
  LLMMessage user{.role = MessageRole::user, .content = "look"};
  // Text and calls in one message are split: first an item with the text, then one function_call
  // item for each of the two calls.
  LLMMessage calls{.role = MessageRole::assistant,
                   .content = "checking",
                   .toolCalls = std::vector<LLMToolCall>{{"c1", "read.file", R"({"path":"a"})"}, {"c2", "ls", "{}"}}};
  // Empty text next to a call gives no item of its own, so this message becomes the single
  // function_call c3.
  LLMMessage silentCalls{
      .role = MessageRole::assistant, .content = "", .toolCalls = std::vector<LLMToolCall>{{"c3", "ls", "{}"}}};
  // An empty list of calls counts as no calls, so the message is kept as a plain one even though
  // its content is empty.
  LLMMessage noCalls{.role = MessageRole::assistant, .content = "", .toolCalls = std::vector<LLMToolCall>{}};
  // The call ID is what makes a tool message a function_call_output. The orphan below has none and
  // is sent as a plain item with the role tool.
  LLMMessage result{.role = MessageRole::tool, .content = "file text", .toolCallID = "c1"};
  LLMMessage orphan{.role = MessageRole::tool, .content = "lost"};
  request.messages = {system, user, calls, silentCalls, noCalls, result, orphan};

  const kivo::kit_llm::LLMFunctionSchema schema("read.file", "Reads a file",
                                                Json::parse(R"({"type":"object","properties":{}})"));
  request.tools = std::vector<kivo::kit_llm::LLMFunctionSchema>{schema};
  auto provider = std::make_shared<GoProvider>(std::make_shared<kivo::kit_llm::VendorAPIService>());
  // The first part of the result holds the schemas under their wire names. The body builder gets
  // these for the tools, but renames the calls inside the messages itself.
  const auto tools = provider->sanitizedToolSchemas(request.tools);

  const Json body = GoProvider::responsesRequestBody(request, "grok-4.5", tools.first, "high", true);
  // The earlier call and the declared tool must both say read_file; if one kept the dot, the model
  // would see two different names for the same tool.
  const Json expectedInput = Json::parse(R"([
    {"role":"system","content":"be brief"},
    {"role":"user","content":"look"},
    {"role":"assistant","content":"checking"},
    {"type":"function_call","call_id":"c1","name":"read_file","arguments":"{\"path\":\"a\"}"},
    {"type":"function_call","call_id":"c2","name":"ls","arguments":"{}"},
    {"type":"function_call","call_id":"c3","name":"ls","arguments":"{}"},
    {"role":"assistant","content":""},
    {"type":"function_call_output","call_id":"c1","output":"file text"},
    {"role":"tool","content":"lost"}
  ])");
  EXPECT_EQ(body.at("input"), expectedInput);
  EXPECT_EQ(body.at("model"), "grok-4.5");
  EXPECT_EQ(body.at("stream"), true);
  EXPECT_EQ(body.at("reasoning"), Json::parse(R"({"effort":"high"})"));
  ASSERT_EQ(body.at("tools").size(), 1u);
  const Json& tool = body.at("tools")[0];
  EXPECT_EQ(tool.at("type"), "function");
  EXPECT_EQ(tool.at("name"), "read_file");
  EXPECT_EQ(tool.at("description"), "Reads a file");
  // The flag is written out although it is false.
  EXPECT_EQ(tool.at("strict"), false);
  EXPECT_EQ(tool.at("parameters"), Json::parse(R"({"type":"object","properties":{}})"));
  // The system message is already the first input item, so it must not appear a second time as
  // instructions.
  EXPECT_FALSE(body.contains("instructions"));

  // Options that are not given leave no key behind: there is no tools, no reasoning and no stream
  // set to false. The input stays as an empty list.
  LLMRequest bare;
  const Json plain = GoProvider::responsesRequestBody(bare, "grok-4.5", std::nullopt, std::nullopt, false);
  EXPECT_EQ(plain, Json::parse(R"({"model":"grok-4.5","input":[]})"));
}

// The decoder for whole answers has its own rules: a function call without arguments is skipped
// here, while the event parser gives it an empty object.
TEST(GoResponsesAnswer, TextCallsAndCountsOfANonStreamedAnswer) {
  struct Case {
    const char* name;
    std::string body;
    std::string content;
    std::optional<std::vector<LLMToolCall>> calls;
  };
  // A non-empty output_text supplies the text, with the calls still read from the output list.
  // Otherwise the texts in the list are joined: the parts a and b and the plain content c give
  // abc, and the refusal part adds nothing. One element that is not an object discards the whole
  // list, so the y beside the bare x is lost.
  const std::vector<Case> cases = {
      {"output text and a function call",
       R"({"output_text":"hi","output":[{"type":"function_call","call_id":"c1","name":"read_file","arguments":"{}"}]})",
       "hi", std::vector<LLMToolCall>{{"c1", "read.file", "{}"}}},
      {"text parts and a plain content text, call without arguments skipped",
       R"({"output":[{"type":"message","content":[{"type":"output_text","text":"a"},{"refusal":"no"},{"text":"b"}]},{"content":"c"},{"type":"function_call","call_id":"c2","name":"x"}]})",
       "abc", std::nullopt},
      {"an empty output text falls back to the output list",
       R"({"output_text":"","output":[{"type":"function_call","id":"fc","name":"ls","arguments":"{}"}]})", "",
       std::vector<LLMToolCall>{{"fc", "ls", "{}"}}},
      {"an output list holding a text is no list of objects", R"({"output":["x",{"content":"y"}]})", "", std::nullopt},
      {"neither", R"({"id":"r"})", "", std::nullopt},
      {"no object at the top", "[1]", "", std::nullopt},
      {"an incomplete answer is taken as it is", R"({"status":"incomplete","output_text":"cut"})", "cut", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = GoProvider::decodeResponsesBody(asBytes(c.body), toolNames, "grok-4.5");
    EXPECT_EQ(response.content, c.content);
    EXPECT_EQ(response.toolCalls, c.calls);
    // The model is the name passed in, as these bodies carry none.
    EXPECT_EQ(response.model, "grok-4.5");
    // Stays unset even for the body that has the ID r.
    EXPECT_FALSE(response.responseID);
  }

  // Cache counts may also stand directly in the usage object. The 5 tokens read and 2 written do
  // not raise the total, which stays at the 12 input tokens and does not become 19.
  const auto counted = GoProvider::decodeResponsesBody(
      asBytes(
          R"({"output_text":"x","usage":{"input_tokens":12,"output_tokens":3,"cache_read_input_tokens":5,"cache_creation_input_tokens":2}})"),
      {}, "grok-4.5");
  EXPECT_EQ(counted.inputTokenCount, 12);
  EXPECT_EQ(counted.outputTokenCount, 3);
  EXPECT_EQ(counted.cachedInputTokenCount, 5);
  EXPECT_EQ(counted.cacheWriteInputTokenCount, 2);
  EXPECT_EQ(counted.cacheTotalInputTokenCount, 12);

  // Text that does not parse throws, unlike valid JSON of the wrong shape, which gives an empty
  // answer as [1] does above.
  EXPECT_THROW(GoProvider::decodeResponsesBody(asBytes("not json"), {}, "grok-4.5"), kivo::platform::json::JsonError);
}

TEST(GoResponsesAnswer, AFailedResponseWithAnErrorMessageFails) {
  // Catching by hand instead of using EXPECT_THROW lets the error's value be compared, message
  // included.
  try {
    GoProvider::decodeResponsesBody(asBytes(R"({"status":"failed","error":{"message":"quota exceeded"}})"), {},
                                    "grok-4.5");
    FAIL() << "a failed response passed";
  } catch (const kivo::kit_llm::VendorAPIError& error) {
    EXPECT_EQ(error, kivo::kit_llm::VendorAPIError::requestFailed("quota exceeded"));
  }
  // Without a message there is nothing to report: the answer is taken as it is.
  EXPECT_EQ(GoProvider::decodeResponsesBody(asBytes(R"({"status":"failed","output_text":"x"})"), {}, "m").content, "x");
}

// The flag selects the accepted names: with true just input_tokens and output_tokens are read,
// with false prompt_tokens and completion_tokens fill in for a count that is missing.
TEST(GoResponsesAnswer, UsageStyles) {
  const std::string chatUsage = R"({"usage":{"prompt_tokens":7,"completion_tokens":2}})";
  const std::string mixed =
      R"({"usage":{"input_tokens":9,"prompt_tokens":7,"output_tokens":"4","completion_tokens":2}})";
  using Counts = kivo::kit_llm::ResponseTokenUsage::Counts;
  // The values start with input and output and end with the input total, which repeats the 7.
  EXPECT_EQ(GoProvider::extractUsage(asBytes(chatUsage), false), (Counts{7, 2, std::nullopt, std::nullopt, 7}));
  EXPECT_EQ(GoProvider::extractUsage(asBytes(chatUsage), true), Counts{});
  // The fallback works count by count: input_tokens 9 goes before prompt_tokens 7, but
  // output_tokens is a text and not a number, so completion_tokens supplies the 2.
  EXPECT_EQ(GoProvider::extractUsage(asBytes(mixed), false), (Counts{9, 2, std::nullopt, std::nullopt, 9}));
  // Without the fallback the unusable output count stays unset instead of becoming 0.
  EXPECT_EQ(GoProvider::extractUsage(asBytes(mixed), true), (Counts{9, std::nullopt, std::nullopt, std::nullopt, 9}));
  // Unreadable usage gives empty counts and does not throw, even for a body that
  // decodeResponsesBody would reject.
  EXPECT_EQ(GoProvider::extractUsage(asBytes("{"), false), Counts{});
  EXPECT_EQ(GoProvider::extractUsage(asBytes(R"({"usage":3})"), false), Counts{});
}

}  // namespace

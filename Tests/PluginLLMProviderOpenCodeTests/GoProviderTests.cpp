/*
 * Feeds canned answers to the provider over HTTP and checks both ends: the request that reached
 * the server, and the pieces and final response that came out. The model name decides which of
 * three endpoints and wire formats is used, so most expectations hang on it. Streaming tests go
 * through stream(), which refills pieces and returns once the call has ended; failureOf() is
 * looked at before result(). The last two tests leave the provider out and fold chunks straight
 * into an accumulator, where the order of the chunks is what matters.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "KitLLM/Records/LLMFunctionSchema.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/StreamingAccumulator.hpp"
#include "KitLLMProviderTests/ProviderTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginLLMProviderOpenCode/GoProvider.hpp"
#include "PluginLLMProviderOpenCode/GoStreamingAccumulator.hpp"

namespace kivo::kit_llm::testing {
namespace {

using platform::json::Json;
using plugin_llm_provider_open_code::GoProvider;
using plugin_llm_provider_open_code::GoStreamingAccumulator;
using test::Reply;

constexpr const char* goAccount = "Halverd_ApiKey_OpenCodeGo";

// The closing blank line ends the event; without it the next event's lines would run into this
// one.
std::string sse(const std::string& type, const std::string& data) {
  return "event: " + type + "\ndata: " + data + "\n\n";
}
// The text is pasted into the JSON as it stands, so it must not need escaping.
std::string delta(const std::string& text) {
  return sse("response.output_text.delta", R"({"type":"response.output_text.delta","delta":")" + text + R"("})");
}
// The arguments travel as a JSON string inside JSON, so the event is built with Json and dumped to
// get the inner quotes escaped: {"path":"a"} is sent as "{\"path\":\"a\"}".
std::string functionCall(const std::string& id, const std::string& name, const std::string& arguments) {
  return sse("response.output_item.done",
             Json{{"type", "response.output_item.done"},
                  {"item", {{"type", "function_call"}, {"call_id", id}, {"name", name}, {"arguments", arguments}}}}
                 .dump());
}
// Takes the response as JSON text, not as a string value: "{}" gives a completed event with
// neither id nor usage.
std::string completed(const std::string& response) {
  return sse("response.completed", R"({"type":"response.completed","response":)" + response + "}");
}

// The dot in the name is deliberate test material: the request must carry read_file, and a call to
// read_file in an answer must come back as read.file.
LLMFunctionSchema readFileTool() {
  return LLMFunctionSchema("read.file", "Reads a file", Json::parse(R"({"type":"object"})"));
}

// The Go provider against the loopback server, with its key stored and the key cache emptied.
class GoProviderTest : public ProviderTest {
 protected:
  // The order matters. Deleting first empties the cache and would also remove a key stored
  // earlier, and clearing the recorded calls last lets a test count keychain reads from zero.
  GoProviderTest() {
    VendorAPIKeyTools::deleteAPIKey(goAccount);
    keychain->put(VendorAPIKeyTools::serviceName(), goAccount, "go-key");
    keychain->clearCalls();
  }

  // Built before the constructor's body stores the key, so the provider has to look the key up
  // when a request is made.
  std::shared_ptr<GoProvider> provider = std::make_shared<GoProvider>(
      std::make_shared<VendorAPIService>(), "http://127.0.0.1:" + std::to_string(server.port()));
  // Filled by the callback in stream() and holding the pieces of the latest call only.
  std::vector<LLMStreamChunk> pieces;

  // With no model given, the field stays empty and the provider's default applies.
  LLMRequest requestFor(std::optional<std::string> model, bool withTool = false) {
    LLMRequest r = request();
    r.model = std::move(model);
    if (withTool) r.tools = std::vector<LLMFunctionSchema>{readFileTool()};
    return r;
  }

  // Clears the earlier pieces so that cases run in one loop do not mix, then waits for the call to
  // end. When it returns, pieces is complete, also for a call that failed halfway.
  async::TaskHandle<LLMResponse> stream(LLMRequest r) {
    pieces.clear();
    return finish(provider->stream(std::move(r), [this](LLMStreamChunk piece) -> Task<void> {
      pieces.push_back(std::move(piece));
      co_return;
    }));
  }

  // The pieces as "text:<t>" and "reasoning:<t>"; any other kind of piece shows as "other".
  std::vector<std::string> pieceTexts() const {
    std::vector<std::string> texts;
    for (const auto& piece : pieces) {
      // The last condition catches a piece with both text and reasoning as well as one with
      // neither: has_value() is then equal on both sides. What remains has exactly one of the two,
      // which the dereference below relies on.
      const bool other = piece.isDone || piece.eventTitle || piece.toolCalls || piece.images ||
                         (piece.content.has_value() == piece.reasoningContent.has_value());
      if (other) {
        texts.push_back("other");
      } else {
        texts.push_back(piece.content ? "text:" + *piece.content : "reasoning:" + *piece.reasoningContent);
      }
    }
    return texts;
  }
};

// Runs whole event sequences through the responses endpoint and compares the pieces, the outcome
// and the request sent. A failure does not take back pieces already delivered: the cut stream
// still gives "Hel" before its error.
TEST_F(GoProviderTest, ResponsesStreamSequences) {
  using Outcome = std::variant<LLMResponse, VendorAPIError, LLMToolCallValidationError>;
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> pieces;
    // Holds either the full response or the exact error; the type held selects the check below.
    Outcome outcome;
  };
  // Several bodies go on after the event that ends them. In "error event" and "incomplete" the
  // later deltas must yield no piece, so only "partial" and "x" arrive. In "tool call" the
  // finished item of type message is passed over, and the two calls keep their order without
  // giving any piece. Arguments of "[1]" are valid JSON but no object, so the call is refused with
  // its id and name.
  const std::vector<Case> cases = {
      {"text",
       delta("Hel") + delta("lo") + completed(R"({"id":"r1","usage":{"input_tokens":10,"output_tokens":5}})"),
       {"text:Hel", "text:lo"},
       LLMResponse{.content = "Hello",
                   .model = "grok-4.5",
                   .inputTokenCount = 10,
                   .outputTokenCount = 5,
                   .cacheTotalInputTokenCount = 10,
                   .responseID = "r1"}},
      {"tool call",
       functionCall("c1", "read_file", R"({"path":"a"})") +
           sse("response.output_item.done", R"({"type":"response.output_item.done","item":{"type":"message"}})") +
           functionCall("c2", "ls", "{}") + completed(R"({"id":"r2"})"),
       {},
       LLMResponse{.content = "",
                   .model = "grok-4.5",
                   .toolCalls = std::vector<LLMToolCall>{{"c1", "read.file", R"({"path":"a"})"}, {"c2", "ls", "{}"}},
                   .responseID = "r2"}},
      {"error event",
       delta("partial") + sse("error", R"({"type":"error","error":{"message":"overloaded"}})") + delta("late") +
           completed("{}"),
       {"text:partial"},
       VendorAPIError::requestFailed("overloaded")},
      {"failed response",
       sse("response.failed", R"({"type":"response.failed","response":{"error":{"message":"quota"}}})"),
       {},
       VendorAPIError::requestFailed("quota")},
      {"cut stream", delta("Hel"), {"text:Hel"}, VendorAPIError::incompleteStream()},
      {"done markers and pings are skipped",
       "data: [DONE]\n\nevent: ping\n\n" + delta("ok") + completed("{}"),
       {"text:ok"},
       LLMResponse{.content = "ok", .model = "grok-4.5"}},
      {"reasoning before the text",
       sse("response.reasoning_summary_text.delta",
           R"({"type":"response.reasoning_summary_text.delta","delta":"Hm"})") +
           delta("ok") + completed("{}"),
       {"reasoning:Hm", "text:ok"},
       LLMResponse{.content = "ok", .model = "grok-4.5", .reasoningContent = "Hm"}},
      {"incomplete",
       delta("x") +
           sse("response.incomplete",
               R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}})") +
           delta("after the end"),
       {"text:x"},
       LLMResponse{.content = "x", .model = "grok-4.5", .stopReason = "max_output_tokens"}},
      {"tool arguments that are no object",
       functionCall("c9", "ls", "[1]") + completed("{}"),
       {},
       LLMToolCallValidationError::invalidArguments("c9", "ls")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    server.enqueue(Reply::status(200).header("Content-Type", "text/event-stream").body(c.body));
    // The tool is offered in all cases, since the request check at the end of the loop looks for
    // its wire name.
    auto handle = stream(requestFor("grok-4.5", true));
    EXPECT_EQ(pieceTexts(), c.pieces);
    const auto error = failureOf(handle);
    std::visit(
        [&](const auto& expected) {
          using Expected = std::decay_t<decltype(expected)>;
          // An ASSERT in this lambda leaves only the lambda, so the request checks after the visit
          // still run.
          if constexpr (std::is_same_v<Expected, LLMResponse>) {
            ASSERT_FALSE(error);
            EXPECT_EQ(handle.result(), expected);
          } else {
            expectError<Expected>(error, [&](const Expected& e) { EXPECT_EQ(e, expected); });
          }
        },
        c.outcome);

    // The server keeps its requests from one case to the next, so case i must bring the total to i
    // + 1: one request per case, with no retry after the failing ones.
    ASSERT_EQ(server.requestCount(), i + 1);
    const auto sent = server.requests().back();
    EXPECT_EQ(sent.target, "/zen/go/v1/responses");
    EXPECT_EQ(sent.header("Authorization"), "Bearer go-key");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const Json body = Json::parse(sent.body);
    EXPECT_EQ(body.at("model"), "grok-4.5");
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("tools")[0].at("name"), "read_file");
  }
}

TEST_F(GoProviderTest, ChatCompletionsStreamGivesReasoningAndTextPiecesAndTheCallsAtTheEnd) {
  // The call's arguments are split across two chunks, {"pa and th":1}, and only index 0 ties the
  // second to the first, as it has no id or name. Joined they read {"path":1}. The usage chunk has
  // an empty choices list and follows the finish reason, so reading must not stop there.
  const std::string body =
      "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"think\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c1\",\"type\":\"function\","
      "\"function\":{\"name\":\"read_file\",\"arguments\":\"{\\\"pa\"}}]}}]}\n\n"
      "data: "
      "{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"th\\\":1}\"}}]}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n"
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":7,\"completion_tokens\":3}}\n\n"
      "data: [DONE]\n\n";
  server.enqueue(Reply::status(200).body(body));
  LLMRequest r = requestFor("glm-5.1", true);
  r.reasoningEffort = "High ";
  auto handle = stream(r);
  ASSERT_FALSE(failureOf(handle));
  // The tool call gives no piece; it shows up only in the finished response.
  EXPECT_EQ(pieceTexts(), (std::vector<std::string>{"reasoning:think", "text:Hi"}));
  const LLMResponse response = handle.result();
  EXPECT_EQ(response.content, "Hi");
  EXPECT_EQ(response.reasoningContent, "think");
  EXPECT_EQ(response.toolCalls, (std::vector<LLMToolCall>{{"c1", "read.file", R"({"path":1})"}}));
  EXPECT_EQ(response.stopReason, "tool_calls");
  EXPECT_EQ(response.inputTokenCount, 7);  // counts after the stop reason are still taken
  EXPECT_EQ(response.outputTokenCount, 3);

  const auto sent = server.requests().back();
  EXPECT_EQ(sent.target, "/zen/go/v1/chat/completions");
  EXPECT_EQ(sent.header("Authorization"), "Bearer go-key");
  const Json sentBody = Json::parse(sent.body);
  EXPECT_EQ(sentBody.at("stream"), true);
  // Asks for the usage chunk that the token counts above are taken from.
  EXPECT_EQ(sentBody.at("stream_options"), Json::parse(R"({"include_usage":true})"));
  EXPECT_EQ(sentBody.at("model"), "glm-5.1");
  EXPECT_FALSE(sentBody.contains("temperature"));
}

TEST_F(GoProviderTest, MessagesStreamGivesThinkingAndTextPiecesAndTheCallsAtTheEnd) {
  // Three content blocks, told apart by index: thinking, text and a tool call. The call opens with
  // an empty input object, and its real arguments follow as input_json_delta text, which must take
  // the place of that object and not be appended to it.
  const std::string body =
      sse("message_start", R"({"type":"message_start","message":{"id":"msg_1","usage":{"input_tokens":12}}})") +
      sse("content_block_start",
          R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})") +
      sse("content_block_delta",
          R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hmm"}})") +
      sse("content_block_start",
          R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})") +
      sse("content_block_delta",
          R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Sure"}})") +
      sse("content_block_start",
          R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"t1","name":"read_file","input":{}}})") +
      sse("content_block_delta",
          R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"path\":\"b\"}"}})") +
      sse("message_delta",
          R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":4}})") +
      sse("message_stop", R"({"type":"message_stop"})");
  server.enqueue(Reply::status(200).body(body));
  auto handle = stream(requestFor("minimax-m3", true));
  ASSERT_FALSE(failureOf(handle));
  EXPECT_EQ(pieceTexts(), (std::vector<std::string>{"reasoning:hmm", "text:Sure"}));
  const LLMResponse response = handle.result();
  EXPECT_EQ(response.content, "Sure");
  EXPECT_EQ(response.reasoningContent, "hmm");
  ASSERT_TRUE(response.toolCalls);
  ASSERT_EQ(response.toolCalls->size(), 1u);
  EXPECT_EQ(response.toolCalls->at(0).id, "t1");
  EXPECT_EQ(response.toolCalls->at(0).name, "read.file");
  // Compared as parsed JSON, so spacing in the arguments does not matter.
  EXPECT_EQ(Json::parse(response.toolCalls->at(0).arguments), Json::parse(R"({"path":"b"})"));
  EXPECT_EQ(response.stopReason, "tool_use");
  EXPECT_EQ(response.outputTokenCount, 4);

  const auto sent = server.requests().back();
  EXPECT_EQ(sent.target, "/zen/go/v1/messages");
  // This endpoint gets the key in x-api-key, and no Authorization header may go with it.
  EXPECT_EQ(sent.header("x-api-key"), "go-key");
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(sent.header("Authorization"));
  EXPECT_EQ(Json::parse(sent.body).at("stream"), true);
}

// Sends without streaming to check how a model name is routed and which parts of an answer reach
// the caller. A request without a model goes to chat completions as deepseek-v4-flash.
TEST_F(GoProviderTest, EachModelGoesToTheEndpointOfItsKind) {
  const std::string chatAnswer =
      R"({"id":"c","choices":[{"index":0,"message":{"role":"assistant","content":"chat","reasoning_content":"r"},"finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":1,"prompt_tokens_details":{"cached_tokens":2}}})";
  const std::string messagesAnswer =
      R"({"id":"m","type":"message","role":"assistant","content":[{"type":"thinking","thinking":"t","signature":"s"},{"type":"text","text":"messages"}],"stop_reason":"end_turn","usage":{"input_tokens":6,"output_tokens":2,"cache_read_input_tokens":1}})";
  const std::string responsesAnswer =
      R"({"id":"resp","output_text":"responses","usage":{"input_tokens":4,"output_tokens":3,"input_tokens_details":{"cached_tokens":1}}})";
  struct Case {
    std::optional<std::string> model;
    const char* path;
    // Points at the answer strings above, which outlive the table.
    const std::string* answer;
    const char* content;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "/zen/go/v1/chat/completions", &chatAnswer, "chat"},
      {"glm-5.1", "/zen/go/v1/chat/completions", &chatAnswer, "chat"},
      {"ox-alpha-free", "/zen/go/v1/chat/completions", &chatAnswer, "chat"},
      {"grok-4.5", "/zen/go/v1/responses", &responsesAnswer, "responses"},
      {"gpt-5.6-luna", "/zen/go/v1/responses", &responsesAnswer, "responses"},
      {"minimax-m2.5", "/zen/go/v1/messages", &messagesAnswer, "messages"},
      {"qwen3.6-plus", "/zen/go/v1/messages", &messagesAnswer, "messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model.value_or("no model"));
    // Copied to a std::string for the ends_with() checks below.
    const std::string path = c.path;
    std::vector<std::string> bodies;
    // Two sends per model that differ in reasoningOff alone; their bodies are kept and compared at
    // the end.
    for (const bool reasoningOff : {false, true}) {
      server.enqueue(Reply::status(200).body(*c.answer));
      LLMRequest r = requestFor(c.model);
      r.reasoningOff = reasoningOff;
      auto handle = finish(provider->send(r));
      ASSERT_FALSE(failureOf(handle));
      const LLMResponse response = handle.result();
      EXPECT_EQ(response.content, c.content);
      EXPECT_EQ(response.model, c.model.value_or("deepseek-v4-flash"));
      // The answers do hold such fields, for example reasoning "r" and finish reason "stop" in the
      // chat one, but a plain send leaves them out of the response.
      EXPECT_FALSE(response.reasoningContent);
      EXPECT_FALSE(response.thinkingSignature);
      EXPECT_FALSE(response.stopReason);
      EXPECT_FALSE(response.responseID);
      EXPECT_FALSE(response.toolCalls);

      const auto sent = server.requests().back();
      EXPECT_EQ(sent.target, path);
      const Json body = Json::parse(sent.body);
      EXPECT_EQ(body.at("model"), c.model.value_or("deepseek-v4-flash"));
      EXPECT_FALSE(body.contains("tools"));
      bodies.push_back(sent.body);
      // The answer reports 1 cached token, yet the count stays unset here and for chat
      // completions. Only the responses endpoint passes it on, with the total input of 4 beside
      // it.
      if (path.ends_with("/messages")) {
        EXPECT_EQ(sent.header("x-api-key"), "go-key");
        EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(body.at("max_tokens"), 8192);
        EXPECT_EQ(response.inputTokenCount, 6);
        EXPECT_EQ(response.outputTokenCount, 2);
        EXPECT_FALSE(response.cachedInputTokenCount);
      } else {
        EXPECT_EQ(sent.header("Authorization"), "Bearer go-key");
        EXPECT_FALSE(sent.header("x-api-key"));
      }
      if (path.ends_with("/completions")) {
        EXPECT_EQ(response.inputTokenCount, 5);
        EXPECT_FALSE(response.cachedInputTokenCount);
        EXPECT_FALSE(response.cacheTotalInputTokenCount);
      }
      // The whole list is compared in order, so an added, missing or moved header fails the test.
      if (path.ends_with("/responses")) {
        std::vector<std::string> names;
        for (const auto& [name, value] : sent.headers) names.push_back(name);
        // The transport's own fields, then only the key and the content type.
        EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Accept-Encoding", "Authorization", "Content-Type",
                                                   "Content-Length"}));
        EXPECT_EQ(response.inputTokenCount, 4);
        EXPECT_EQ(response.cachedInputTokenCount, 1);
        EXPECT_EQ(response.cacheTotalInputTokenCount, 4);
      }
    }
    EXPECT_EQ(bodies[0], bodies[1]) << "reasoningOff is never sent";
  }
}

// Names are matched exactly: a different case or a leading space makes a model unknown. A model
// saved by the user is listed by models() but still cannot be called.
TEST_F(GoProviderTest, AModelOutsideTheTableFailsBeforeTheKeyIsRead) {
  LogCapture log("VendorLLMProvider");
  const LLMModelInfo mine("my-model", std::nullopt, 8192, std::nullopt, std::nullopt, true, false, true, false,
                          std::nullopt);
  provider->saveUserModel(mine);
  ASSERT_EQ(provider->models().back().id, "my-model");
  for (const std::string model : {"GLM-5.1", " glm-5.1", "my-model"}) {
    SCOPED_TRACE(model);
    // Both ways of calling must refuse the model with the same error.
    for (const bool streamed : {false, true}) {
      auto handle = streamed ? stream(requestFor(model)) : finish(provider->send(requestFor(model)));
      expectError<VendorAPIError>(failureOf(handle), [&](const VendorAPIError& e) {
        EXPECT_EQ(e, VendorAPIError::requestFailed("OpenCode Go 未知模型：" + model));
      });
    }
  }
  EXPECT_EQ(server.requestCount(), 0u);
  // No read of the keychain shows that the model is checked before the key is looked up.
  EXPECT_EQ(keychain->callCount("read"), 0u);
  const auto records = log.records();
  // Three models, called in two ways, log one record per call.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].level, platform::log::Level::error);
  EXPECT_TRUE(records[0].text.ends_with(" | Unknown model: GLM-5.1")) << records[0].text;
  EXPECT_NE(records[0].text.find("🚀 GoProvider"), std::string::npos) << records[0].text;
}

TEST_F(GoProviderTest, WithoutAKeyNothingIsSent) {
  LogCapture log("VendorLLMProvider");
  // Takes away the key the fixture stored; the model itself is a known one, so the missing key is
  // what stops the request.
  VendorAPIKeyTools::deleteAPIKey(goAccount);
  auto handle = finish(provider->send(requestFor("grok-4.5")));
  expectError<VendorAPIError>(
      failureOf(handle), [](const VendorAPIError& e) { EXPECT_EQ(e, VendorAPIError::missingAPIKey("OpenCode Go")); });
  EXPECT_EQ(server.requestCount(), 0u);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].text.ends_with(" | resolveAPIKey failed ➡️ 「OpenCode Go」尚未配置 API Key"))
      << records[0].text;
}

// Feeds one accumulator step by step, so later expectations depend on the chunks before them.
// Without an index a whole call is appended and a fragment goes to the last call; with an index
// both go to the call at that place.
TEST_F(GoProviderTest, TheAccumulatorPlacesCallsAndFragmentsByIndex) {
  // Passes no piece callback. The result is true while the stream may go on and false once it has
  // failed.
  auto fold = [this](GoStreamingAccumulator& accumulator, StreamChunk chunk) {
    return finish(accumulator.apply(std::move(chunk), {})).result();
  };
  auto whole = [](std::string id, std::string name, std::string arguments, std::optional<std::int64_t> index) {
    StreamChunk chunk;
    chunk.toolCalls = std::vector<LLMToolCall>{{std::move(id), std::move(name), std::move(arguments)}};
    chunk.toolCallIndex = index;
    return chunk;
  };
  auto fragment = [](std::string text, std::optional<std::int64_t> index) {
    StreamChunk chunk;
    chunk.partialJson = std::move(text);
    chunk.toolCallIndex = index;
    return chunk;
  };

  GoStreamingAccumulator accumulator;
  EXPECT_TRUE(fold(accumulator, whole("a", "first", "{}", std::nullopt)));   // index 0
  EXPECT_TRUE(fold(accumulator, whole("b", "second", "{}", std::nullopt)));  // index 1
  EXPECT_TRUE(fold(accumulator, fragment(R"({"x":1})", std::nullopt)));      // to the last call, "{}" replaced
  EXPECT_TRUE(fold(accumulator, whole("", "", R"({"y":2})", 0)));            // into call 0: id and name kept
  // Index 7 leaves a gap after 1. The response closes it and lists three calls in index order,
  // with no blanks for 2 to 6.
  EXPECT_TRUE(fold(accumulator, fragment(R"({"z":3})", 7)));                 // a new call at 7
  StreamChunk stop;
  stop.stopReason = "tool_calls";
  EXPECT_TRUE(fold(accumulator, stop));
  // Counts that come after the stop reason are still taken, so the stop chunk must not close the
  // accumulator.
  StreamChunk counts;
  counts.inputTokens = 9;
  EXPECT_TRUE(fold(accumulator, counts));
  // Call 0 was opened with "{}" and then given {"y":2}; call 1 had its "{}" replaced by {"x":1}.
  // Had the fragments been appended, the arguments would read {}{"x":1}.
  EXPECT_EQ(
      accumulator.makeResponse("m").toolCalls,
      (std::vector<LLMToolCall>{{"a", "first", R"({"y":2})"}, {"b", "second", R"({"x":1})"}, {"", "", R"({"z":3})"}}));
  EXPECT_EQ(accumulator.makeResponse("m").inputTokenCount, 9);
  EXPECT_FALSE(accumulator.makeResponse("m").reasoningContent);

  // An error does close the accumulator: the content sent after it is refused and not kept.
  StreamChunk failure;
  failure.error = "bad";
  EXPECT_FALSE(fold(accumulator, failure));
  StreamChunk late;
  late.content = "late";
  EXPECT_FALSE(fold(accumulator, late));
  EXPECT_TRUE(accumulator.content.empty());
}

// Streamed arguments past a call's bound, or past the answer's with the calls before, are not kept:
// the call ends with the omitted-arguments text of the bytes sent, exactly as the kit's accumulator
// folds the same stream; arguments within the bounds arrive unchanged.
TEST_F(GoProviderTest, TheAccumulatorBoundsStreamedArgumentsAsTheKitDoes) {
  // The long arguments are sized from this bound and so follow it if it changes. The helper below
  // adds 8 bytes around its filler and needs a size of at least 8, or the subtraction wraps;
  // object(10) is {"a":"xx"}.
  constexpr std::size_t perCall = LLMToolCall::maximumArgumentBytes;
  // A JSON object of exactly `bytes` bytes.
  auto object = [](std::size_t bytes) { return "{\"a\":\"" + std::string(bytes - 8, 'x') + "\"}"; };
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // streamed for calls 0, 1, ... in pieces of 64 KiB
    std::vector<std::string> expected;
  };
  // The second case passes the bound by one byte and then by 200 KiB, several fragments' worth, so
  // bytes must still be counted after the arguments were dropped. In the third, nine calls stay
  // under their own bound but only eight fit the answer's. The ninth is omitted and takes up no
  // room, so the 7 bytes of {"b":1} after it are kept.
  const std::vector<Case> cases = {
      {"within the bounds", {"{}", R"({"path":"a"})", object(perCall)}, {"{}", R"({"path":"a"})", object(perCall)}},
      {"past a call's bound",
       {object(perCall + 1), object(perCall + 200 * 1024), R"({"path":"a"})"},
       {LLMToolCall::omittedArguments(perCall + 1), LLMToolCall::omittedArguments(perCall + 200 * 1024),
        R"({"path":"a"})"}},
      {"past the answer's bound",
       {object(perCall - 1), object(perCall - 1), object(perCall - 1), object(perCall - 1), object(perCall - 1),
        object(perCall - 1), object(perCall - 1), object(perCall - 1), object(perCall - 1), R"({"b":1})"},
       {object(perCall - 1), object(perCall - 1), object(perCall - 1), object(perCall - 1), object(perCall - 1),
        object(perCall - 1), object(perCall - 1), object(perCall - 1), LLMToolCall::omittedArguments(perCall - 1),
        R"({"b":1})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StreamChunk> stream;
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      const auto index = static_cast<std::int64_t>(i);
      // A call opens with its id, its name and empty arguments; the fragments that follow carry
      // only the index.
      StreamChunk call;
      call.toolCalls = std::vector<LLMToolCall>{{"c" + std::to_string(i), "write", ""}};
      call.toolCallIndex = index;
      stream.push_back(std::move(call));
      // substr() stops at the end of the string, so the last fragment may be shorter than 64 KiB.
      for (std::size_t at = 0; at < c.arguments[i].size(); at += 64 * 1024) {
        StreamChunk fragment;
        fragment.partialJson = c.arguments[i].substr(at, 64 * 1024);
        fragment.toolCallIndex = index;
        stream.push_back(std::move(fragment));
      }
    }
    // The stop reason ends the stream, after the last call's fragments.
    stream.emplace_back().stopReason = "tool_calls";

    GoStreamingAccumulator accumulator;
    StreamingAccumulator kit;
    // Both accumulators get their own copy of the chunk, as apply() is handed its chunk by move.
    // Chunks past a bound must be accepted too: dropping arguments is no failure of the stream.
    for (const StreamChunk& chunk : stream) {
      StreamChunk forGo = chunk;
      StreamChunk forKit = chunk;
      ASSERT_TRUE(finish(accumulator.apply(std::move(forGo), {})).result());
      ASSERT_TRUE(kit.fold(forKit, false));
    }
    const auto calls = accumulator.makeResponse("m").toolCalls;
    ASSERT_TRUE(calls);
    ASSERT_EQ(calls->size(), c.expected.size());
    for (std::size_t i = 0; i < calls->size(); ++i) {
      EXPECT_EQ(calls->at(i).id, "c" + std::to_string(i));
      // The size is compared on its own because the next check only says true or false, which
      // keeps very long arguments out of the failure output.
      EXPECT_EQ(calls->at(i).arguments.size(), c.expected[i].size()) << "call " << i;
      EXPECT_TRUE(calls->at(i).arguments == c.expected[i]) << "call " << i;
      // A call past a bound holds none of its arguments while the stream goes on.
      if (LLMToolCall::omittedArgumentBytes(c.expected[i])) {
        // Looks at the accumulator's own state, where the arguments were let go; the
        // omitted-arguments text appears only in the response made from it.
        EXPECT_TRUE(accumulator.toolCalls.at(static_cast<std::int64_t>(i)).arguments.empty()) << "call " << i;
      }
    }
    // Counts kept bytes only, so it stays within the answer's bound even where far more was
    // streamed.
    EXPECT_LE(accumulator.keptArgumentBytes, LLMToolCall::maximumAnswerArgumentBytes);
    // Ties the two accumulators together: a change to the bounds in one of them alone fails here.
    EXPECT_TRUE(calls == kit.makeResponse("m").toolCalls);
  }
}

}  // namespace
}  // namespace kivo::kit_llm::testing

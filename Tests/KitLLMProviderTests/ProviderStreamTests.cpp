#include <algorithm>
#include <string>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderTestSupport.hpp"
#include "Support/LogCapture.hpp"

namespace kivo::kit_llm::testing {
namespace {

using platform::json::Json;
using test::Gate;
using test::Reply;

std::string event(const std::string& data) { return "data: " + data + "\n\n"; }
std::string named(const std::string& name, const std::string& data) {
  return "event: " + name + "\ndata: " + data + "\n\n";
}

const std::string chatDone = event(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") + event("[DONE]");

// Streams through a provider of either format against the loopback server, recording the pieces.
class ProviderStreamTest : public ProviderTest {
 protected:
  std::shared_ptr<TestProvider> chatProvider(bool includeUsage = true) {
    auto provider =
        std::make_shared<TestProvider>(providerInfo(LLMProviderAPIFormat::openAI, storedKey("sk")), service);
    provider->chat = chatEndpoint(server.url("/v1/chat/completions"), includeUsage);
    return provider;
  }
  std::shared_ptr<TestProvider> messagesProvider() {
    auto provider =
        std::make_shared<TestProvider>(providerInfo(LLMProviderAPIFormat::anthropic, storedKey("sk")), service);
    provider->messages = messagesEndpoint(server.url("/v1/messages"));
    return provider;
  }

  async::TaskHandle<LLMResponse> stream(TestProvider& provider, LLMRequest r = request()) {
    return finish(provider.stream(std::move(r), [this](LLMStreamChunk piece) -> Task<void> {
      pieces.push_back(std::move(piece));
      if (onPiece) onPiece(pieces.back());
      co_return;
    }));
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const auto& piece : pieces) {
      if (piece.content) result.push_back(*piece.content);
    }
    return result;
  }
  std::vector<LLMToolCall> calls() const {
    std::vector<LLMToolCall> result;
    for (const auto& piece : pieces) {
      if (piece.toolCalls) result.insert(result.end(), piece.toolCalls->begin(), piece.toolCalls->end());
    }
    return result;
  }

  std::shared_ptr<VendorAPIService> service = std::make_shared<VendorAPIService>();
  std::vector<LLMStreamChunk> pieces;
  std::function<void(const LLMStreamChunk&)> onPiece;
};

TEST_F(ProviderStreamTest, ChatCompletionsStreamBody) {
  for (const bool includeUsage : {true, false}) {
    SCOPED_TRACE(includeUsage ? "usage in stream options" : "no stream options");
    server.enqueue(Reply::status(200).body(chatDone));
    auto provider = chatProvider(includeUsage);
    LLMMessage status;
    status.role = MessageRole::status;
    status.content = "Thinking…";
    ASSERT_FALSE(failureOf(stream(*provider, request({status, userMessage("hi")}))));

    const std::string raw = server.requests().back().body;
    const Json body = platform::json::parse(raw);
    EXPECT_EQ(platform::json::dump(body), raw);  // compact, keys sorted
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body.contains("stream_options"), includeUsage);
    if (includeUsage) {
      EXPECT_EQ(body["stream_options"], (Json{{"include_usage", true}}));
    }
    ASSERT_EQ(body["messages"].size(), 1u);  // the status message is not sent
    EXPECT_EQ(body["messages"][0]["role"], "user");
  }
}

TEST_F(ProviderStreamTest, ChatCompletionsDeltasReachTheCallerWhileTheStreamRuns) {
  Gate rest;
  server.enqueue(
      Reply::status(200)
          .chunk(event(R"({"id":"r-1","choices":[{"delta":{"reasoning_content":"Hmm. "}}]})") +
                 event(R"({"id":"r-1","choices":[{"delta":{"content":"Hel"}}]})"))
          .waitFor(rest)
          .chunk(
              event(R"({"id":"r-1","choices":[{"delta":{"content":"lo"}}]})") +
              event(
                  R"({"id":"r-1","choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"read_file","arguments":""}}]}}]})") +
              event(
                  R"({"id":"r-1","choices":[{"delta":{"tool_calls":[{"index":1,"id":"c2","function":{"name":"other_tool","arguments":"{}"}}]}}]})") +
              event(
                  R"({"id":"r-1","choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":"}}]}}]})") +
              event(
                  R"({"id":"r-1","choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"a\"}"}}]}}]})") +
              event(R"({"id":"r-1","choices":[{"delta":{},"finish_reason":"tool_calls"}]})") +
              event(R"({"id":"r-1","choices":[],"usage":{"prompt_tokens":9,"completion_tokens":4}})") +
              event("[DONE]")));
  // The rest of the stream is only sent once the first text has reached the caller.
  onPiece = [&](const LLMStreamChunk& piece) {
    if (piece.content == "Hel") rest.open();
  };
  auto provider = chatProvider();
  LLMRequest r = request();
  r.tools = std::vector<LLMFunctionSchema>{LLMFunctionSchema("read.file", "Reads", Json{{"type", "object"}})};
  const LLMResponse response = stream(*provider, r).result();

  EXPECT_EQ(texts(), (std::vector<std::string>{"Hel", "lo"}));
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0].reasoningContent, "Hmm. ");
  // The wire name is mapped back for the emitted call and the response; an unknown name stays. The
  // call without parameters is not handed over early: no block stop marks it done in this format.
  EXPECT_EQ(calls(), (std::vector<LLMToolCall>{{"c1", "read.file", "{\"path\":\"a\"}"}}));
  EXPECT_EQ(response.content, "Hello");
  EXPECT_EQ(response.reasoningContent, "Hmm. ");
  EXPECT_EQ(response.toolCalls,
            (std::vector<LLMToolCall>{{"c1", "read.file", "{\"path\":\"a\"}"}, {"c2", "other_tool", "{}"}}));
  EXPECT_EQ(response.stopReason, "tool_calls");
  EXPECT_EQ(response.responseID, "r-1");
  EXPECT_EQ(response.inputTokenCount, 9);
  EXPECT_EQ(response.outputTokenCount, 4);
  EXPECT_EQ(response.model, "default-model");
}

TEST_F(ProviderStreamTest, EveryArgumentsFragmentOfAnEventCounts) {
  const auto toolCalls = [](const std::string& elements) {
    return event(R"({"choices":[{"delta":{"tool_calls":[)" + elements + "]}}]}");
  };
  const std::string end = event(R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})") + event("[DONE]");
  const struct {
    const char* name;
    std::string stream;
    std::vector<LLMToolCall> calls;
  } cases[] = {
      {"a call and its next fragment",
       toolCalls(R"({"index":0,"id":"c1","function":{"name":"read_file","arguments":"{\"p\""}},)"
                 R"({"index":0,"function":{"arguments":":1}"}})"),
       {{"c1", "read_file", R"({"p":1})"}}},
      {"several fragments",
       toolCalls(R"({"index":0,"id":"c1","function":{"name":"read_file","arguments":""}})") +
           toolCalls(R"({"index":0,"function":{"arguments":"{\"p\""}},{"index":0,"function":{"arguments":":"}},)"
                     R"({"index":0,"function":{"arguments":"1}"}})"),
       {{"c1", "read_file", R"({"p":1})"}}},
      {"without indexes: the end of one call and the next call",
       toolCalls(R"({"id":"c1","function":{"name":"read_file","arguments":"{\"p\":"}})") +
           toolCalls(R"({"function":{"arguments":"1}"}},{"id":"c2","function":{"name":"list","arguments":"{"}},)"
                     R"({"function":{"arguments":"}"}})"),
       {{"c1", "read_file", R"({"p":1})"}, {"c2", "list", "{}"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(Reply::status(200).body(c.stream + end));
    auto provider = chatProvider();
    EXPECT_EQ(stream(*provider).result().toolCalls, c.calls);
  }
}

TEST_F(ProviderStreamTest, StreamsThatEndBadly) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> texts;
    VendorAPIError expected;
    bool messages = false;  // the messages format, else chat completions
  };
  const std::string messagesText =
      named("message_start", R"({"type":"message_start","message":{"id":"msg_1"}})") +
      named("content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"text":"a"}})");
  const std::vector<Case> cases = {
      {"no stop signal",
       event(R"({"choices":[{"delta":{"content":"partial"}}]})"),
       {"partial"},
       VendorAPIError::incompleteStream()},
      {"an error event",
       event(R"({"choices":[{"delta":{"content":"a"}}]})") + event(R"({"error":{"message":"overloaded"}})") + chatDone,
       {"a"},
       VendorAPIError::requestFailed("overloaded")},
      // A busy service that says so after the stream began fails as its status would have.
      {"an overloaded error event",
       messagesText + named("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
       {"a"},
       VendorAPIError::httpStatus(529, "Overloaded"),
       true},
      {"another error event",
       messagesText + named("error", R"({"type":"error","error":{"type":"api_error","message":"Internal"}})"),
       {"a"},
       VendorAPIError::requestFailed("Internal"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pieces.clear();
    server.enqueue(Reply::status(200).body(c.stream));
    auto provider = c.messages ? messagesProvider() : chatProvider();
    expectError<VendorAPIError>(failureOf(stream(*provider)),
                                [&](const VendorAPIError& e) { EXPECT_EQ(e, c.expected); });
    EXPECT_EQ(texts(), c.texts);
  }
}

// An error status fails the stream at once (the agent loop decides whether to ask again), telling
// the vendor's own message with the status while the body goes to the log.
TEST_F(ProviderStreamTest, AnErrorStatusFailsWithTheVendorsOwnMessage) {
  struct Case {
    const char* name;
    bool messagesFormat;
    int status;
    std::string body;
    std::string description;
  };
  const std::string longMessage(600, 'x');
  const std::vector<Case> cases{
      {"chat completions", false, 401,
       R"({"error":{"message":"Incorrect API key provided: sk-e2e***.","type":"invalid_request_error","code":"invalid_api_key"}})",
       "服务返回 HTTP 401：Incorrect API key provided: sk-e2e***."},
      {"messages", true, 529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "服务返回 HTTP 529：Overloaded"},
      {"a bare message", false, 400, R"({"message":"model not found"})", "服务返回 HTTP 400：model not found"},
      {"an error that is a text", true, 500, R"({"error":"boom"})", R"(服务返回 HTTP 500：{"error":"boom"})"},
      {"an empty message", false, 503, R"({"error":{"message":""}})", R"(服务返回 HTTP 503：{"error":{"message":""}})"},
      {"not JSON", false, 502, "<html>Bad gateway</html>", "服务返回 HTTP 502：<html>Bad gateway</html>"},
      {"a long message", true, 400, R"({"error":{"message":")" + longMessage + R"("}})",
       "服务返回 HTTP 400：" + longMessage.substr(0, 500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log{test::LogCapture::subsystem("com.kit.llm")};
    server.enqueue(Reply::status(c.status).header("Retry-After", "1").body(c.body));
    const auto before = server.requestCount();
    auto provider = c.messagesFormat ? messagesProvider() : chatProvider();
    expectError<VendorAPIError>(failureOf(stream(*provider)), [&](const VendorAPIError& e) {
      EXPECT_EQ(e.description(), c.description);
      EXPECT_EQ(e.statusCode(), c.status);
      EXPECT_EQ(e.retryAfterSeconds(), 1);
    });
    EXPECT_EQ(server.requestCount() - before, 1u);
    const auto logged = log.texts();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [&](const std::string& text) { return text.find(c.body) != std::string::npos; }));
  }
}

TEST_F(ProviderStreamTest, AConnectionThatDropsAfterTheFirstChunkFailsAtOnceAsIncomplete) {
  const std::string first = event(R"({"choices":[{"delta":{"content":"Hel"}}]})");
  server.enqueue(Reply::status(200)
                     .body(first + event(R"({"choices":[{"delta":{"content":"lo"}}]})") + chatDone)
                     .dropAfter(first.size()));
  server.enqueue(Reply::status(200).body(chatDone));
  auto provider = chatProvider();
  expectError<VendorAPIError>(failureOf(stream(*provider)), [](const VendorAPIError& e) {
    EXPECT_EQ(e.kind(), VendorAPIError::Kind::incompleteStream);
  });
  EXPECT_EQ(texts(), std::vector<std::string>{"Hel"});
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ProviderStreamTest, MessagesStreamWithAToolCall) {
  server.enqueue(Reply::status(200).body(
      named("message_start", R"({"type":"message_start","message":{"id":"msg_1","usage":{"input_tokens":10}}})") +
      ": keep-alive\n\n" +  // no data line: no chunk, reading goes on
      named("ping", R"({"type":"ping"})") +
      named("content_block_start",
            R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})") +
      named("content_block_delta",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Reading."}})") +
      named("content_block_stop", R"({"type":"content_block_stop","index":0})") +
      named(
          "content_block_start",
          R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t1","name":"read_file","input":{}}})") +
      named(
          "content_block_delta",
          R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\":"}})") +
      named("content_block_delta",
            R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"a\"}"}})") +
      named("content_block_stop", R"({"type":"content_block_stop","index":1})") +
      named("message_delta",
            R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":7}})") +
      named("message_stop", R"({"type":"message_stop"})")));
  auto provider = messagesProvider();
  LLMRequest r = request();
  r.tools = std::vector<LLMFunctionSchema>{LLMFunctionSchema("read.file", "Reads", Json{{"type", "object"}})};
  const LLMResponse response = stream(*provider, r).result();

  const Json body = platform::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["stream"], true);
  EXPECT_FALSE(body.contains("stream_options"));
  EXPECT_EQ(body["tools"][0]["name"], "read_file");

  EXPECT_EQ(texts(), std::vector<std::string>{"Reading."});
  EXPECT_EQ(calls(), (std::vector<LLMToolCall>{{"t1", "read.file", "{\"path\":\"a\"}"}}));
  EXPECT_EQ(response.content, "Reading.");
  EXPECT_EQ(response.toolCalls, (std::vector<LLMToolCall>{{"t1", "read.file", "{\"path\":\"a\"}"}}));
  EXPECT_EQ(response.responseID, "msg_1");
  EXPECT_EQ(response.inputTokenCount, 10);
  EXPECT_EQ(response.outputTokenCount, 7);
  EXPECT_EQ(response.stopReason, "tool_use");
  ASSERT_TRUE(response.rawStreamEventsJSON);
  // One per event that gave a chunk.
  EXPECT_EQ(platform::json::parse(response.rawStreamEventsJSON->text()).size(), 11u);
}

TEST_F(ProviderStreamTest, EventLinesMayEndInCROrCRLF) {
  for (const std::string lineEnd : {"\r", "\r\n"}) {
    SCOPED_TRACE(lineEnd == "\r" ? "CR" : "CR LF");
    std::string body =
        named("message_start", R"({"type":"message_start","message":{"id":"msg_1"}})") +
        named(
            "content_block_start",
            R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t1","name":"read_file","input":{}}})") +
        named(
            "content_block_delta",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"path\":\"a\"}"}})") +
        named("content_block_stop", R"({"type":"content_block_stop","index":0})") +
        named("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})") +
        named("message_stop", R"({"type":"message_stop"})");
    for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + lineEnd.size())) {
      body.replace(at, 1, lineEnd);
    }
    server.enqueue(Reply::status(200).body(body));
    auto provider = messagesProvider();
    const LLMResponse response = stream(*provider).result();
    EXPECT_EQ(response.toolCalls, (std::vector<LLMToolCall>{{"t1", "read_file", "{\"path\":\"a\"}"}}));
    EXPECT_EQ(response.stopReason, "tool_use");
  }
}

TEST_F(ProviderStreamTest, AnUnreadableMessagesEventFailsTheStreamEvenAfterItsStopReason) {
  server.enqueue(Reply::status(200).body(
      named("content_block_delta",
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})") +
      named("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})") +
      named("content_block_delta", "{oops") + named("message_stop", R"({"type":"message_stop"})")));
  auto provider = messagesProvider();
  expectError<VendorAPIError>(failureOf(stream(*provider)), [](const VendorAPIError& e) {
    EXPECT_EQ(e.kind(), VendorAPIError::Kind::requestFailed);
    EXPECT_EQ(e.text().rfind("解析失败: ", 0), 0u) << e.text();
  });
  EXPECT_EQ(texts(), std::vector<std::string>{"Hi"});
}

TEST_F(ProviderStreamTest, AChatCompletionsEventThatIsNotJSONFailsTheStream) {
  server.enqueue(Reply::status(200).body(event(R"({"choices":[{"delta":{"content":"Hi"}}]})") + event("{oops") +
                                         event(R"({"choices":[{"delta":{"content":"never"}}]})") + chatDone));
  auto provider = chatProvider();
  expectError<VendorAPIError>(failureOf(stream(*provider)), [](const VendorAPIError& e) {
    EXPECT_EQ(e.kind(), VendorAPIError::Kind::requestFailed);
    EXPECT_EQ(e.text().rfind("解析失败: ", 0), 0u) << e.text();
    EXPECT_NE(e.text().find("{oops"), std::string::npos) << e.text();
  });
  EXPECT_EQ(texts(), std::vector<std::string>{"Hi"});
}

}  // namespace
}  // namespace kivo::kit_llm::testing

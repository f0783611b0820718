#include <string>
#include <vector>

#include "KitLLM/ChatCompletions/OpenAICompatibleResponse.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderTestSupport.hpp"

namespace kivo::kit_llm::testing {
namespace {

using platform::json::Json;
using test::Reply;

LLMMessage message(MessageRole role, std::string text, std::vector<MessageImage> images = {}) {
  LLMMessage m;
  m.role = role;
  m.content = std::move(text);
  m.images = std::move(images);
  return m;
}

MessageImage image(std::string_view bytes, std::string type) {
  return MessageImage{platform::foundation::toBytes(bytes), std::move(type)};
}

class ResponsesFormatTest : public ProviderTest {
 protected:
  std::shared_ptr<TestProvider> provider() {
    auto p = std::make_shared<TestProvider>(providerInfo(LLMProviderAPIFormat::responses, storedKey("sk-resp")),
                                            std::make_shared<VendorAPIService>());
    p->responses = server.url("/v1/responses");
    return p;
  }
};

TEST_F(ResponsesFormatTest, RequestBodyAndHeaders) {
  server.setHandler([](const auto&) { return Reply::status(200).body(R"({"output_text":"ok"})"); });
  LLMRequest r = request({message(MessageRole::system, "Be brief."),
                          message(MessageRole::user, "x", {image("abc", "image/png"), image("de", "image/jpeg")}),
                          message(MessageRole::user, "", {image("abc", "image/png")}),
                          message(MessageRole::status, "working"), message(MessageRole::error, "failed"),
                          message(MessageRole::unknown, "?"), message(MessageRole::tool, "result")});
  r.reasoningEffort = " Medium ";
  r.reasoningOff = true;  // not read by this format
  r.tools = std::vector<LLMFunctionSchema>{LLMFunctionSchema("read", "Reads", Json{{"type", "object"}})};
  ASSERT_EQ(finish(provider()->send(r)).result().content, "ok");

  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/responses");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-resp");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  const Json expected = {
      {"model", "default-model"},
      {"reasoning", {{"effort", "medium"}}},
      {"input",
       {{{"role", "system"}, {"content", "Be brief."}},
        {{"role", "user"},
         {"content",
          {{{"type", "input_text"}, {"text", "x"}},
           {{"type", "input_image"}, {"image_url", "data:image/png;base64,YWJj"}},
           {{"type", "input_image"}, {"image_url", "data:image/jpeg;base64,ZGU="}}}}},
        {{"role", "user"}, {"content", {{{"type", "input_image"}, {"image_url", "data:image/png;base64,YWJj"}}}}},
        {{"role", "status"}, {"content", "working"}},
        {{"role", "error"}, {"content", "failed"}},
        {{"role", "unknown"}, {"content", "?"}},
        {{"role", "tool"}, {"content", "result"}}}},
  };
  EXPECT_EQ(sent.body, platform::json::dump(expected));  // exactly these keys, sorted and compact

  for (const auto& effort : std::vector<std::optional<std::string>>{std::nullopt, "none", "maximum"}) {
    LLMRequest plain = request();
    plain.reasoningEffort = effort;
    ASSERT_FALSE(failureOf(finish(provider()->send(plain))));
    EXPECT_FALSE(platform::json::parse(server.requests().back().body).contains("reasoning"));
  }
}

TEST_F(ResponsesFormatTest, AnswersAreReducedToTextIdAndCounts) {
  struct Case {
    const char* name;
    std::string answer;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"output_text wins", R"({"output_text":"short","output":[{"content":[{"text":"long"}]}]})", "short"},
      {"text and refusal parts joined",
       R"({"output":[{"type":"message","content":[{"type":"output_text","text":"Yes, "},{"type":"refusal","refusal":"but no."}]},"skip",{"content":"x"}]})",
       "Yes, but no."},
      {"an incomplete answer is no failure", R"({"status":"incomplete","output_text":"cut"})", "cut"},
      {"no text at all", R"({"id":"r"})", ""},
      {"a top-level value that is no object", R"([1,2])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(Reply::status(200).body(c.answer));
    EXPECT_EQ(finish(provider()->send(request())).result().content, c.content);
  }

  server.enqueue(Reply::status(200).body(
      R"({"id":"resp_1","output_text":"hi","usage":{"prompt_tokens":"7","input_tokens":10,"output_tokens":5,"input_tokens_details":{"cached_tokens":4},"total_tokens":"15"}})"));
  const LLMResponse response = finish(provider()->send(request())).result();
  EXPECT_EQ(response, (LLMResponse{.content = "hi",
                                   .model = "default-model",
                                   .inputTokenCount = 10,
                                   .outputTokenCount = 5,
                                   .cachedInputTokenCount = 4,
                                   .cacheTotalInputTokenCount = 10,
                                   .responseID = "resp_1"}));
}

TEST_F(ResponsesFormatTest, FailedAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"message and code", R"({"status":"failed","error":{"message":"Too long","code":"context_length"}})",
       "Too long (context_length)"},
      {"message only", R"({"status":"failed","error":{"message":"Too long","code":7}})", "Too long"},
      {"code only", R"({"status":"failed","error":{"code":"server_error"}})", "server_error"},
      {"no error object", R"({"status":"failed","error":"bad"})", "Responses request failed (status: failed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(Reply::status(200).body(c.answer));
    expectError<OpenAICompatibleProviderError>(failureOf(finish(provider()->send(request()))),
                                               [&](const OpenAICompatibleProviderError& e) {
                                                 EXPECT_EQ(e, OpenAICompatibleProviderError::apiError(c.message));
                                               });
  }
  server.enqueue(Reply::status(200).body("not json"));
  expectError<platform::json::JsonError>(failureOf(finish(provider()->send(request()))), [](const auto&) {});
}

TEST_F(ResponsesFormatTest, StreamingAsksOnceAndDeliversNoPieces) {
  server.setHandler([](const auto&) { return Reply::status(200).body(R"({"id":"r","output_text":"all at once"})"); });
  auto p = provider();
  const LLMResponse sent = finish(p->send(request())).result();
  int pieces = 0;
  const LLMResponse streamed = finish(p->stream(request(), [&](LLMStreamChunk) -> Task<void> {
                                 ++pieces;
                                 co_return;
                               })).result();
  EXPECT_EQ(streamed, sent);
  EXPECT_EQ(pieces, 0);
  EXPECT_EQ(server.requestCount(), 2u);
}

}  // namespace
}  // namespace kivo::kit_llm::testing

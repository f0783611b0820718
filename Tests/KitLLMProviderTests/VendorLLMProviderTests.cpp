/*
 * Runs vendor providers from request to answer: an LLMRequest is written in the wire format of the
 * chosen API, sent through a real VendorAPIService to the loopback server, and the prepared reply
 * is read back into an LLMResponse. make() builds a provider without endpoints; a test sets those
 * afterwards, while storedKey() prepares the keychain account that the provider reads. Other tests
 * check the order of failures before any traffic, reasoning settings, tool names and what a
 * subclass can override. The last ones watch the keychain itself, to see when it is read and on
 * which thread.
 */
#include <string>
#include <vector>

#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderTestSupport.hpp"

namespace kivo::kit_llm::testing {
namespace {

using platform::json::Json;
using test::Reply;

// Returns the parsed body of a recorded request after checking its exact form: extra spaces or
// another key order would make the text differ from its rewritten version. The check is not fatal,
// so a test still goes on to compare the fields.
Json sortedBody(const std::string& raw) {
  const Json body = platform::json::parse(raw);
  // Written compactly with sorted keys: reading and writing it again gives the same text.
  EXPECT_EQ(platform::json::dump(body), raw);
  return body;
}

class VendorLLMProviderTest : public ProviderTest {
 protected:
  // The provider starts without chat or messages endpoints, and sending in a format whose endpoint
  // is not set fails. An empty storage key stands for a provider that has no place to keep a key.
  std::shared_ptr<TestProvider> make(LLMProviderAPIFormat format, std::string storageKey,
                                     std::vector<LLMModelInfo> models = {model("default-model")}) {
    return std::make_shared<TestProvider>(providerInfo(format, std::move(storageKey), std::move(models)), service);
  }

  // Made anew for each test, since the framework builds a fresh fixture every time, and shared by
  // the providers within one test.
  std::shared_ptr<VendorAPIService> service = std::make_shared<VendorAPIService>();
};

TEST_F(VendorLLMProviderTest, ChatCompletionsRequestAndAnswer) {
  auto provider = make(LLMProviderAPIFormat::openAI, storedKey("sk-chat"));
  provider->chat = chatEndpoint(server.url("/v1/chat/completions"));
  provider->chat->additionalHeaders = {{"X-Trace", "on"}};
  // In this format the tool arguments arrive as a string that itself holds JSON, hence the doubly
  // escaped quotes.
  server.enqueue(Reply::status(200).body(R"({"id":"r-1","choices":[{"message":{"content":"Sure.","tool_calls":[
      {"id":"c1","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}}]},
      "finish_reason":"tool_calls"}],"usage":{"prompt_tokens":12,"completion_tokens":5}})"));

  LLMRequest r = request();
  // The dot makes the name change on its way: it is sent as "read_file", the reply calls
  // "read_file", and the response has to name "read.file" again.
  r.tools = std::vector<LLMFunctionSchema>{LLMFunctionSchema("read.file", "Reads a file", Json{{"type", "object"}})};
  const LLMResponse response = finish(provider->send(r)).result();

  ASSERT_EQ(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-chat");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("X-Trace"), "on");
  const Json body = sortedBody(sent.body);
  EXPECT_EQ(body["model"], "default-model");  // no model in the request: the provider's default
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["tools"][0]["function"]["name"], "read_file");  // the wire name

  EXPECT_EQ(response.content, "Sure.");
  EXPECT_EQ(response.model, "default-model");
  // The wire name is turned back into the tool's own, and the argument text is kept as it came.
  EXPECT_EQ(response.toolCalls, (std::vector<LLMToolCall>{{"c1", "read.file", "{\"path\":\"a\"}"}}));
  EXPECT_EQ(response.inputTokenCount, 12);
  EXPECT_EQ(response.outputTokenCount, 5);
  // The reply reports no cache use, so the total equals the 12 prompt tokens.
  EXPECT_EQ(response.cacheTotalInputTokenCount, 12);
  EXPECT_EQ(response.responseID, "r-1");
  EXPECT_EQ(response.stopReason, "tool_calls");
  // Parts that the reply does not contain stay absent and are not filled with empty text.
  EXPECT_EQ(response.thinkingSignature, std::nullopt);
  EXPECT_EQ(response.rawResponseJSON, std::nullopt);
  // One answer is parsed once.
  EXPECT_EQ(provider->responseParseCounter()->count(), 1);
}

TEST_F(VendorLLMProviderTest, MessagesRequestAndAnswer) {
  auto provider = make(LLMProviderAPIFormat::anthropic, storedKey("sk-msg"));
  provider->messages = messagesEndpoint(server.url("/v1/messages"));
  // The content parts go to separate fields: thinking with its signature, the visible text and the
  // tool call. Here the tool input is an object, not a string as in the chat format.
  server.enqueue(Reply::status(200).body(R"({"id":"msg_1","content":[
      {"type":"thinking","thinking":"Let me see.","signature":"sig-1"},{"type":"text","text":"Done."},
      {"type":"tool_use","id":"t1","name":"read_file","input":{"path":"a"}}],"stop_reason":"tool_use",
      "usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":20}})"));

  LLMRequest r = request();
  r.model = "not-in-the-catalogue";  // sent as it is, without a reasoning capability
  r.tools = std::vector<LLMFunctionSchema>{LLMFunctionSchema("read.file", "Reads a file", Json{{"type", "object"}})};
  const LLMResponse response = finish(provider->send(r)).result();

  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("x-api-key"), "sk-msg");
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // The key goes out in x-api-key alone; the bearer header belongs to the chat format.
  EXPECT_EQ(sent.header("Authorization"), std::nullopt);
  const Json body = sortedBody(sent.body);
  EXPECT_EQ(body["model"], "not-in-the-catalogue");
  EXPECT_EQ(body["max_tokens"], 1024);
  EXPECT_EQ(body["tools"][0]["name"], "read_file");

  EXPECT_EQ(response.model, "not-in-the-catalogue");
  EXPECT_EQ(response.content, "Done.");
  EXPECT_EQ(response.reasoningContent, "Let me see.");
  EXPECT_EQ(response.thinkingSignature, "sig-1");
  EXPECT_EQ(response.redactedThinking, std::nullopt);  // none: absent, not an empty list
  EXPECT_EQ(response.images, std::nullopt);
  // The input object is written out as JSON text, so callers receive the same form of arguments
  // from both formats.
  EXPECT_EQ(response.toolCalls, (std::vector<LLMToolCall>{{"t1", "read.file", "{\"path\":\"a\"}"}}));
  EXPECT_EQ(response.inputTokenCount, 10);
  EXPECT_EQ(response.cachedInputTokenCount, 100);
  EXPECT_EQ(response.cacheWriteInputTokenCount, 20);
  // The three input counts do not overlap in this format and are added up: 10 + 100 + 20 = 130.
  EXPECT_EQ(response.cacheTotalInputTokenCount, 130);
  EXPECT_EQ(response.stopReason, "tool_use");
}

TEST_F(VendorLLMProviderTest, FailuresBeforeAnyTraffic) {
  const std::string key = storedKey("sk-ok");
  const std::string url = server.url("/v1/x");
  struct Case {
    const char* name;
    LLMProviderAPIFormat format;
    // Absent means that the endpoint is not configured at all, which gives another error than an
    // address that is present but empty.
    std::optional<std::string> chatURL;
    std::optional<std::string> messagesURL;
    std::string responsesURL;
    std::string storageKey;
    std::vector<LLMMessage> messages;
    // Compared as a whole, so the message, address or provider name inside the error has to match
    // as well as its kind.
    VendorAPIError expected;
  };
  LLMMessage brokenCall;
  brokenCall.role = MessageRole::assistant;
  // The arguments are not JSON, so a request that contains this message cannot be written.
  brokenCall.toolCalls = std::vector<LLMToolCall>{{"c1", "read", "not json"}};

  // The rows settle the order of the checks: endpoint present, address usable, key present. The
  // row with both an empty address and no key must report the address.
  const std::vector<Case> cases = {
      {"chat format with only a messages endpoint",
       LLMProviderAPIFormat::openAI,
       std::nullopt,
       url,
       url,
       key,
       {},
       VendorAPIError::requestFailed("Vendor 未配置 OpenAI 端点")},
      {"messages format with only a chat endpoint",
       LLMProviderAPIFormat::anthropic,
       url,
       std::nullopt,
       url,
       key,
       {},
       VendorAPIError::requestFailed("Vendor 未配置 Anthropic 端点")},
      {"empty chat address",
       LLMProviderAPIFormat::openAI,
       "",
       std::nullopt,
       url,
       key,
       {},
       VendorAPIError::invalidBaseURL("")},
      {"messages address that is no URL",
       LLMProviderAPIFormat::anthropic,
       std::nullopt,
       "http://exa mple/v1",
       url,
       key,
       {},
       VendorAPIError::invalidBaseURL("http://exa mple/v1")},
      {"responses address that is no URL",
       LLMProviderAPIFormat::responses,
       std::nullopt,
       std::nullopt,
       "%%",
       key,
       {},
       VendorAPIError::invalidBaseURL("%%")},
      {"the address is checked before the key",
       LLMProviderAPIFormat::openAI,
       "",
       std::nullopt,
       url,
       "",
       {},
       VendorAPIError::invalidBaseURL("")},
      {"chat without a storage key",
       LLMProviderAPIFormat::openAI,
       url,
       std::nullopt,
       url,
       "",
       {},
       VendorAPIError::missingAPIKey("Vendor")},
      {"messages without a stored key",
       LLMProviderAPIFormat::anthropic,
       std::nullopt,
       url,
       url,
       storedKey(""),
       {},
       VendorAPIError::missingAPIKey("Vendor")},
      {"responses without a key",
       LLMProviderAPIFormat::responses,
       std::nullopt,
       std::nullopt,
       url,
       "",
       {},
       VendorAPIError::missingAPIKey("Vendor")},
  };
  for (const auto& c : cases) {
    // Both entry points have to fail in the same way, so each row runs twice with a provider of
    // its own.
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? " (stream)" : " (send)"));
      auto provider = make(c.format, c.storageKey);
      // Set only when the row gives an address, so that an absent endpoint really stays unset.
      if (c.chatURL) provider->chat = chatEndpoint(*c.chatURL);
      if (c.messagesURL) provider->messages = messagesEndpoint(*c.messagesURL);
      provider->responses = c.responsesURL;
      // The stream gets an empty callback, which is harmless here because these requests fail
      // before there are any pieces.
      auto handle = streamed ? finish(provider->stream(request(), {})) : finish(provider->send(request()));
      expectError<VendorAPIError>(failureOf(handle), [&](const VendorAPIError& e) { EXPECT_EQ(e, c.expected); });
    }
  }
  // The body is built before the address is read: its failure comes first.
  auto provider = make(LLMProviderAPIFormat::openAI, key);
  // The empty address would fail by itself; that the tool call error arrives instead shows which
  // step runs first.
  provider->chat = chatEndpoint("");
  expectError<LLMToolCallValidationError>(failureOf(finish(provider->send(request({userMessage("hi"), brokenCall})))),
                                          [](const auto& e) { EXPECT_EQ(e.toolCallID(), "c1"); });
  // Covers every row, both entry points and the broken call: nothing reached the server.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(VendorLLMProviderTest, GenerationSettings) {
  // The capability lists only "low" and "high", which matters below: normalizing an effort does
  // not consult this list.
  const LLMReasoningCapability capability({"low", "high"}, LLMReasoningCapability::OffStrategy::omitParameters());
  auto provider = make(LLMProviderAPIFormat::openAI, "", {model("plain"), model("thinker", capability)});

  struct Case {
    std::optional<std::string> effort;
    std::optional<std::string> normalized;
  };
  // Surrounding white space and letter case are removed before the value is compared with the
  // known levels, so " High\n" becomes "high". "medium" passes although the model does not offer
  // it, and "maximum" fails because the match is on the whole word. "none" and an empty text
  // become absent, like a missing value.
  for (const auto& c : {Case{" High\n", "high"}, Case{"XHIGH", "xhigh"}, Case{"minimal", "minimal"}, Case{"max", "max"},
                        Case{"medium", "medium"}, Case{"low", "low"}, Case{"none", std::nullopt},
                        Case{"maximum", std::nullopt}, Case{"", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.effort.value_or("(absent)"));
    EXPECT_EQ(provider->normalizedReasoningEffort(c.effort), c.normalized);
  }

  LLMRequest r = request();
  r.reasoningEffort = " Low ";
  // An effort and the off switch are set together on purpose: makeConfig carries both over and
  // does not let one cancel the other.
  r.reasoningOff = true;
  const LLMConfig config = provider->makeConfig("thinker", r);
  EXPECT_EQ(config.model, "thinker");
  EXPECT_EQ(config.providerId, "vendor");
  EXPECT_EQ(config.temperature, std::nullopt);
  EXPECT_EQ(config.maxTokens, std::nullopt);
  EXPECT_EQ(config.reasoningEffort, "low");
  EXPECT_TRUE(config.reasoningOff);
  EXPECT_EQ(config.reasoningCapability, capability);
  // The model is known but has no capability, which gives the same absent value as a model that is
  // not found.
  EXPECT_EQ(provider->makeConfig("plain", r).reasoningCapability, std::nullopt);
  EXPECT_EQ(provider->makeConfig("Thinker", r).reasoningCapability, std::nullopt);  // exact match only
}

TEST_F(VendorLLMProviderTest, TheCapabilityIsLookedUpInTheSubclassesModels) {
  class MergedModels : public TestProvider {
   public:
    using TestProvider::TestProvider;
    // Replaces the list given to the constructor, so a lookup finds "user-model" only if it goes
    // through this virtual method.
    std::vector<LLMModelInfo> models() const override {
      return {
          model("user-model", LLMReasoningCapability({"high"}, LLMReasoningCapability::OffStrategy::omitParameters()))};
    }
  };
  MergedModels provider(providerInfo(LLMProviderAPIFormat::openAI, ""), service);
  EXPECT_TRUE(provider.reasoningCapability("user-model").has_value());
  // The override does not list this model, so no capability may be found for it, whatever the
  // provider information contains.
  EXPECT_FALSE(provider.reasoningCapability("default-model").has_value());
}

TEST_F(VendorLLMProviderTest, APIKeysLiveUnderTheStorageKey) {
  // With an empty storage key, reading gives an empty string and does not fail; only
  // requireAPIKey() turns the missing key into an error.
  auto keyless = make(LLMProviderAPIFormat::openAI, "");
  EXPECT_FALSE(keyless->hasAPIKey());
  EXPECT_EQ(keyless->apiKey(), "");
  EXPECT_THROW(keyless->requireAPIKey(), VendorAPIError);

  // An account without a key, whose name is kept so that the keychain can be examined directly.
  const std::string account = storedKey("");
  auto provider = make(LLMProviderAPIFormat::openAI, account);
  EXPECT_FALSE(provider->hasAPIKey());
  // White space around the key is cut off before it is stored, so the keychain holds the trimmed
  // text too, not only the provider.
  provider->saveAPIKey("  sk-new \n");
  EXPECT_TRUE(provider->hasAPIKey());
  EXPECT_EQ(provider->apiKey(), "sk-new");
  EXPECT_EQ(provider->requireAPIKey(), "sk-new");
  EXPECT_EQ(keychain->value(VendorAPIKeyTools::serviceName(), account), "sk-new");

  provider->deleteAPIKey();
  EXPECT_FALSE(provider->hasAPIKey());
  // The entry itself has to be gone; storing an empty key in its place would not satisfy this.
  EXPECT_EQ(keychain->value(VendorAPIKeyTools::serviceName(), account), std::nullopt);

  keychain->writeStatus = -25293;  // every write fails
  // The two ways to store a key differ in how they report a failed write: saveAPIKey() throws,
  // setAPIKey() keeps quiet.
  EXPECT_THROW(provider->saveAPIKey("sk-other"), VendorAPIKeyStorageError);
  EXPECT_NO_THROW(provider->setAPIKey("sk-other"));
  // A key that could not be written must not remain usable from memory, or it would seem to be
  // saved until the next start.
  EXPECT_FALSE(provider->hasAPIKey());
}

TEST_F(VendorLLMProviderTest, ToolNamesThatCollideOnTheWireKeepTheFirstTool) {
  // Has to exist before the schemas are sanitized, because it gathers the lines that are logged
  // while it lives.
  LogCapture log("VendorLLMProvider");
  auto provider = make(LLMProviderAPIFormat::openAI, "");
  const auto schema = [](std::string name) {
    return LLMFunctionSchema(std::move(name), "d", Json{{"type", "object"}});
  };

  // No tool list and an empty one give the same result, so callers need not tell them apart.
  EXPECT_EQ(provider->sanitizedToolSchemas(std::nullopt), VendorLLMProvider::ToolSchemas{});
  EXPECT_EQ(provider->sanitizedToolSchemas(std::vector<LLMFunctionSchema>{}), VendorLLMProvider::ToolSchemas{});

  // "fs.read" takes the wire name fs_read first. "fs read" leads to the same wire name and is
  // dropped, and so is the second "fs.read", even though it repeats the tool that was kept. Four
  // schemas go in and two come out, with one log line for each dropped tool.
  const auto [schemas, names] = provider->sanitizedToolSchemas(
      std::vector{schema("fs.read"), schema("fs read"), schema("fs.read"), schema("ok_name")});
  ASSERT_TRUE(schemas && names);
  ASSERT_EQ(schemas->size(), 2u);
  EXPECT_EQ((*schemas)[0]->name(), "fs.read");  // the tool's own name; the builders write the wire name
  EXPECT_EQ((*schemas)[0]->toolDescription(), "d");
  EXPECT_EQ((*schemas)[0]->inputSchema(), (Json{{"type", "object"}}));
  EXPECT_EQ((*schemas)[1]->name(), "ok_name");
  // The map runs from wire name to own name, the direction needed to read a tool call in an
  // answer.
  EXPECT_EQ(*names, (VendorLLMProvider::ToolNameMap{{"fs_read", "fs.read"}, {"ok_name", "ok_name"}}));

  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.subsystem, "com.kit.llm");
    EXPECT_EQ(record.level, platform::log::Level::error);
  }
  EXPECT_EQ(records[0].text, "Dropping tool fs read: sanitized name fs_read collides with fs.read");
  EXPECT_EQ(records[1].text, "Dropping tool fs.read: sanitized name fs_read collides with fs.read");
}

TEST_F(VendorLLMProviderTest, DispatchGoesToTheBaseRequestOfTheFormat) {
  // An override of the named operation does not change what send() does.
  class OwnChatPath : public TestProvider {
   public:
    using TestProvider::TestProvider;
    Task<LLMResponse> sendOpenAICompatible(LLMRequest) override { co_return LLMResponse{.content = "override"}; }
  };
  OwnChatPath provider(providerInfo(LLMProviderAPIFormat::openAI, storedKey("sk")), service);
  provider.chat = chatEndpoint(server.url("/v1/chat/completions"));
  server.enqueue(Reply::status(200).body(R"({"choices":[{"message":{"content":"base"}}]})"));
  // The "override" text would appear here if send() called the virtual method; it has to use the
  // base class's request directly.
  EXPECT_EQ(finish(provider.send(request())).result().content, "base");
  // Called by its name the operation is still overridden. The server had only one reply prepared,
  // and this call does not need another.
  EXPECT_EQ(finish(provider.sendOpenAICompatible(request())).result().content, "override");

  // The responses format streams through send(), a subclass's included, without pieces.
  class OwnSend : public TestProvider {
   public:
    using TestProvider::TestProvider;
    Task<LLMResponse> send(LLMRequest) override { co_return LLMResponse{.content = "whole", .model = "m"}; }
  };
  // Needs neither a key nor an address, because the replaced send() opens no connection.
  OwnSend responses(providerInfo(LLMProviderAPIFormat::responses, ""), service);
  int pieces = 0;
  const LLMResponse streamed = finish(responses.stream(request(), [&](LLMStreamChunk) -> Task<void> {
                                 ++pieces;
                                 co_return;
                               })).result();
  // The whole response comes back as the stream's result, with every field as the subclass gave
  // it.
  EXPECT_EQ(streamed, (LLMResponse{.content = "whole", .model = "m"}));
  EXPECT_EQ(pieces, 0);
}

TEST_F(VendorLLMProviderTest, RequestsAwaitedOffTheMainActorRunOnIt) {
  auto provider = make(LLMProviderAPIFormat::openAI, storedKey("sk"));
  provider->chat = chatEndpoint(server.url("/v1/chat/completions"));
  server.enqueue(Reply::status(200).body(R"({"choices":[{"message":{"content":"hi"}}]})"));
  // A separate executor from which the request is awaited, so work that merely stayed with its
  // caller would not run on the main actor.
  auto worker = async::SerialExecutor::make("tests.worker");
  auto handle = async::spawnOn(worker, provider->send(request()));
  while (!handle.isFinished()) main.runUntilIdle();
  EXPECT_EQ(handle.result().content, "hi");
  // The configuration is read exactly once, and on the main actor: a second read or one on the
  // worker would change this list.
  EXPECT_EQ(provider->configurationReadsOnMainActor, std::vector<bool>{true});
}

// Where the keychain work of a request ran: one entry per keychain store made and per wait between
// retries, true when it ran on the main actor.
struct KeychainThreads {
  // Guards both lists, since the notes are made on whichever thread does the keychain work.
  std::mutex mutex;
  std::vector<bool> storesOnMainActor;
  std::vector<bool> waitsOnMainActor;

  // The thread is judged at the moment of the call, so a hook has to call this directly and not
  // hand it on to another task.
  void note(std::vector<bool>& list) {
    std::lock_guard guard(mutex);
    list.push_back(async::MainActor::isCurrent());
  }
  // Called before each case, so that the expected counts apply to a single request.
  void clear() {
    std::lock_guard guard(mutex);
    storesOnMainActor.clear();
    waitsOnMainActor.clear();
  }
};

TEST_F(VendorLLMProviderTest, AKeychainThatDoesNotAnswerNeverHoldsUpTheMainActor) {
  // No Secret Service: every read is the transient errSecNotAvailable, so a key read makes three
  // rounds over the three places of a test run, each place tried four times with three waits, and
  // waits twice between the rounds.
  keychain->readStatus = platform::keychain::errSecNotAvailable;
  // Shared because the hooks below hold it by value, which keeps the lists alive for as long as a
  // hook exists.
  auto threads = std::make_shared<KeychainThreads>();
  // Replaces the keychain hooks while this object lives. The store hook notes its thread and
  // returns the test's keychain; the wait hook only notes and returns at once, so the many retries
  // take no real time.
  const VendorAPIKeyTools::ScopedEnvironment watchedKeys({
      [this, threads](bool) -> std::shared_ptr<kit_keychain::KeychainBackend> {
        threads->note(threads->storesOnMainActor);
        return keychain;
      },
      defaults,
      [threads](std::uint64_t) { threads->note(threads->waitsOnMainActor); },
      [] { return platform::foundation::Date::now(); },
  });
  const std::string url = server.url("/v1/x");
  struct Case {
    const char* name;
    LLMProviderAPIFormat format;
    bool streamed;
  };
  // Streaming in the responses format has no row of its own, since it goes through send().
  for (const Case& c : {Case{"chat completions", LLMProviderAPIFormat::openAI, false},
                        Case{"chat completions stream", LLMProviderAPIFormat::openAI, true},
                        Case{"messages", LLMProviderAPIFormat::anthropic, false},
                        Case{"messages stream", LLMProviderAPIFormat::anthropic, true},
                        Case{"responses", LLMProviderAPIFormat::responses, false}}) {
    SCOPED_TRACE(c.name);
    threads->clear();
    auto provider = make(c.format, storedKey(""));
    // All endpoints are set whatever the format, so that the request passes the address check and
    // gets as far as reading the key.
    provider->chat = chatEndpoint(url);
    provider->messages = messagesEndpoint(url);
    provider->responses = url;
    auto handle = c.streamed ? finish(provider->stream(request(), {})) : finish(provider->send(request()));

    expectError<VendorAPIError>(failureOf(handle), [](const VendorAPIError& e) {
      // A keychain that cannot be read is a different failure from a key that is not there; the
      // user may well have stored one.
      EXPECT_EQ(e.kind(), VendorAPIError::Kind::apiKeyAccessFailed);
      EXPECT_EQ(e.provider(), "Vendor");
      EXPECT_TRUE(e.detail().starts_with("Keyring read failed (status -25291")) << e.detail();
    });
    // Three rounds over three places make 9 stores, each of them opened off the main actor.
    EXPECT_EQ(threads->storesOnMainActor, std::vector<bool>(3 * 3, false));
    // Each of the 9 tries of a place has 3 waits, which makes 27, and the 2 waits between the
    // rounds bring it to 29.
    EXPECT_EQ(threads->waitsOnMainActor, std::vector<bool>(3 * 3 * 3 + 2, false));
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(VendorLLMProviderTest, ACachedKeyServesTheRequestWithoutTheKeychain) {
  auto provider = make(LLMProviderAPIFormat::openAI, storedKey(""));
  provider->chat = chatEndpoint(server.url("/v1/chat/completions"));
  // Saving also leaves the key in memory, and the request below depends on that.
  provider->saveAPIKey("sk-cached");
  // From here on a keychain read would fail, so the request can succeed only with the remembered
  // key.
  keychain->readStatus = platform::keychain::errSecNotAvailable;
  // Forgets the calls made while saving, so that the final check sees those of the request alone.
  keychain->clearCalls();
  server.enqueue(Reply::status(200).body(R"({"choices":[{"message":{"content":"hi"}}]})"));

  EXPECT_EQ(finish(provider->send(request())).result().content, "hi");
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk-cached");
  EXPECT_TRUE(keychain->calls().empty());
}

// Readied ahead of a request, the provider reads its key and sends nothing; the request then
// reads no keychain. Without a key, readying fails silently and the request fails as before.
TEST_F(VendorLLMProviderTest, ReadyingReadsTheKeyAheadAndSendsNothing) {
  auto provider = make(LLMProviderAPIFormat::openAI, storedKey("sk-ahead"));
  provider->chat = chatEndpoint(server.url("/v1/chat/completions"));
  // Storing the key has touched the keychain already; without this the check after readying could
  // pass on those older calls.
  keychain->clearCalls();
  EXPECT_NO_THROW(finish(provider->prepareForRequest()).result());
  // Shows that readying really did the read; otherwise the quiet keychain after the request would
  // prove nothing about it.
  EXPECT_FALSE(keychain->calls().empty());
  EXPECT_EQ(server.requestCount(), 0u);

  // Separates the read made ahead from the request, which must add no call of its own.
  keychain->clearCalls();
  server.enqueue(Reply::status(200).body(R"({"choices":[{"message":{"content":"hi"}}]})"));
  EXPECT_EQ(finish(provider->send(request())).result().content, "hi");
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk-ahead");
  EXPECT_TRUE(keychain->calls().empty());

  auto keyless = make(LLMProviderAPIFormat::openAI, storedKey(""));
  keyless->chat = chatEndpoint(server.url("/v1/chat/completions"));
  // A missing key is not reported here; the error is left to the request that needs the key.
  EXPECT_NO_THROW(finish(keyless->prepareForRequest()).result());
  EXPECT_THROW(finish(keyless->send(request())).result(), VendorAPIError);
  // The one request is that of the provider with a key; neither readying nor the failed send added
  // another.
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace kivo::kit_llm::testing

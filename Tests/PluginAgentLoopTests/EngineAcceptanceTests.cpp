// Whole turns through the engine, the kit's vendor provider and the loopback vendor server, with the
// retry coordinator watching.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KitLLMProviderTests/ProviderTestSupport.hpp"
#include "Platform/Async/Sleep.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "PluginAgentLoop/PluginAgentLoop.hpp"
#include "PluginAgentLoop/TurnState.hpp"
#include "PluginAgentLoopRetry/AgentLoopRetryCoordinator.hpp"
#include "ProviderAgentLoopTests/AgentLoopFakes.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMContext/PassthroughLLMContextProvider.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"

namespace {

namespace kit = kivo::kit_llm;
namespace fakes = kivo::agent_loop_test;
using kivo::kit_agent_tool::ToolExecutionCapability;
using kivo::platform::async::Task;
using kivo::platform::async::TaskHandle;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_agent_loop::AgentLoopManager;
using kivo::plugin_agent_loop::llmRecoveryHintText;
using kivo::plugin_agent_loop::ToolManagerObserver;
using kivo::plugin_agent_loop_retry::AgentLoopRetryCapabilityAdapter;
using kivo::plugin_agent_loop_retry::AgentLoopRetryCoordinator;
using kivo::plugin_agent_loop_retry::AgentLoopRetryMessageCapabilityAdapter;
using kivo::provider_agent_loop::AgentLoopEvent;
using kivo::provider_agent_loop::AgentLoopObserverHandle;
using kivo::provider_agent_loop::AgentLoopOutcome;
using kivo::provider_agent_loop::AgentLoopRetryLifecycleEvent;
using kivo::provider_agent_loop::AgentLoopState;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::provider_message::MessageTimelineEvent;
using kivo::provider_message_streaming::DefaultMessageStreamingProviding;
using kivo::test::Reply;

std::string event(const std::string& data) { return "data: " + data + "\n\n"; }

std::string textReply(const std::string& text) {
  return event(R"({"choices":[{"delta":{"content":")" + text + R"("}}]})") +
         event(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") + event("[DONE]");
}

struct WireCall {
  std::string id;
  std::string name;
  std::string arguments;  // JSON text, escaped into the stream as it stands
};

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string toolCallReply(const std::vector<WireCall>& calls) {
  std::string body;
  for (std::size_t index = 0; index < calls.size(); ++index) {
    body += event(R"({"choices":[{"delta":{"tool_calls":[{"index":)" + std::to_string(index) + R"(,"id":")" +
                  calls[index].id + R"(","function":{"name":")" + calls[index].name + R"(","arguments":")" +
                  escaped(calls[index].arguments) + R"("}}]}}]})");
  }
  return body + event(R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})") + event("[DONE]");
}

// An LLM manager whose streams go through one vendor provider of the kit.
class VendorBackedLLMManager final : public fakes::ScriptedLLMManager, public kit::LLMStreamingProviding {
 public:
  std::shared_ptr<kit::testing::TestProvider> vendor;
  Task<kit::LLMResponse> stream(kit::LLMRequest request, ChunkHandler onChunk) override {
    requests.push_back(request);
    co_return co_await vendor->stream(std::move(request), std::move(onChunk));
  }
};

struct EngineAcceptance : kit::testing::ProviderTest {
  // The kit makes one attempt per request here, so that every transient failure reaches the agent
  // loop and its retries.
  std::shared_ptr<kit::VendorAPIService> service = std::make_shared<kit::VendorAPIService>(std::nullopt, nullptr, 1);
  std::shared_ptr<VendorBackedLLMManager> llm = std::make_shared<VendorBackedLLMManager>();
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("engine-acceptance"));
  std::shared_ptr<fakes::ScriptedToolManager> tools = std::make_shared<fakes::ScriptedToolManager>();
  std::shared_ptr<DefaultMessageStreamingProviding> streaming = std::make_shared<DefaultMessageStreamingProviding>();
  UUID conversation = conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  std::shared_ptr<AgentLoopManager> loop;
  std::shared_ptr<ToolManagerObserver> toolEvents;
  std::shared_ptr<AgentLoopObserverHandle> toolRuntime;
  std::shared_ptr<AgentLoopRetryCoordinator> retry;
  std::vector<AgentLoopRetryLifecycleEvent> lifecycle;

  void SetUp() override {
    llm->vendor = std::make_shared<kit::testing::TestProvider>(
        kit::testing::providerInfo(kit::LLMProviderAPIFormat::openAI, storedKey("sk")), service);
    llm->vendor->chat = kit::testing::chatEndpoint(server.url("/v1/chat/completions"));
    conversations->setAutomationLevel(AutomationLevel::autonomous, conversation);
    tools->registerTool(std::make_shared<fakes::FakeTool>("read_file", ToolExecutionCapability::serialSideEffect),
                        "test");
    // The history goes to the model as the start-up's context provider prepares it.
    loop = AgentLoopManager::make(
        {messages, llm, tools, streaming, conversations,
         std::make_shared<kivo::provider_llm_context::PassthroughLLMContextProvider>(messages), nullptr});
    toolEvents = ToolManagerObserver::make(tools, loop);
    // The tool runtime's part: every announced batch runs through the tool manager, whose
    // batchCompleted reaches the engine.
    toolRuntime = loop->addObserver([this](const AgentLoopEvent& event) {
      const auto* received = event.as<AgentLoopEvent::ToolCallsReceived>();
      if (!received) return;
      std::vector<kivo::kit_agent_tool::ToolCall> calls;
      for (const auto& call : received->toolCalls)
        calls.push_back({.id = call.id, .name = call.name, .arguments = call.arguments});
      kivo::platform::async::spawn(
          [tools = tools, calls, conversation = received->conversationID, turn = received->turnID]() -> Task<void> {
            (void)co_await tools->executeBatch(calls, kivo::provider_tool_manager::ToolExecutionPolicy::autoExecute,
                                               conversation, turn);
          });
    });
    retry = AgentLoopRetryCoordinator::make(
        std::make_shared<AgentLoopRetryCapabilityAdapter>(loop, conversations),
        std::make_shared<AgentLoopRetryMessageCapabilityAdapter>(messages), 3,
        [](double seconds) -> Task<void> {
          co_await kivo::platform::async::sleepFor(std::chrono::duration<double>(seconds));
        },
        [this](const AgentLoopRetryLifecycleEvent& event) { lifecycle.push_back(event); });
    startOver();
  }

  // The conversation holds only the user's "Hello".
  void startOver() {
    messages->clearMessages(conversation);
    messages->insertMessage(Message{.id = UUID::random(),
                                    .conversationID = conversation,
                                    .role = MessageRole::user,
                                    .content = "Hello",
                                    .createdAt = Date::now()},
                            conversation);
  }

  TaskHandle<AgentLoopOutcome> runTurn() { return start(loop->runTurn(conversation)); }
  // Lets every retry wait run out.
  void settle() {
    main.runUntilIdle();
    while (main.executor().advanceToNextTimer()) {
    }
  }
  std::vector<Message> withRole(MessageRole role) const {
    std::vector<Message> found;
    for (auto& message : messages->messages(conversation)) {
      if (message.role == role) found.push_back(message);
    }
    return found;
  }
  std::vector<std::string> retryRows() const {
    std::vector<std::string> rows;
    for (const auto& message : withRole(MessageRole::system)) {
      if (message.renderKind == "agent-loop-retry") rows.push_back(message.content.substr(0, 15));
    }
    return rows;
  }
  std::string requestBody(std::size_t index) const { return server.requests().at(index).body; }
  static bool isHint(const kivo::platform::json::Json& message) {
    return message.at("role") == "system" && message.at("content") == llmRecoveryHintText;
  }
};

TEST_F(EngineAcceptance, APlainPromptStreamsItsAnswerAndEndsTheTurn) {
  std::vector<std::string> deltas;
  auto observation = streaming->addObserver([&](const auto& change) {
    if (auto row = streaming->streamingMessage(change.conversationID)) deltas.push_back(row->content);
  });
  server.enqueue(Reply::status(200).body(event(R"({"choices":[{"delta":{"content":"Hel"}}]})") + textReply("lo")));

  auto turn = runTurn();

  ASSERT_TRUE(turn.isFinished());
  EXPECT_EQ(turn.result(), AgentLoopOutcome::completed());
  EXPECT_NE(std::find(deltas.begin(), deltas.end(), "Hel"), deltas.end());
  const auto answers = withRole(MessageRole::assistant);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].content, "Hello");
  EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
  EXPECT_FALSE(streaming->streamingMessage(conversation));
}

TEST_F(EngineAcceptance, AToolRoundTripSendsTheResultBackAndEndsWithTheFinalAnswer) {
  server.enqueue(Reply::status(200).body(toolCallReply({{"c1", "read_file", R"({"path":"a.txt"})"}})));
  server.enqueue(Reply::status(200).body(textReply("The file says hi")));

  auto turn = runTurn();

  ASSERT_TRUE(turn.isFinished());
  EXPECT_EQ(turn.result(), AgentLoopOutcome::completed());
  ASSERT_EQ(tools->batches.size(), 1u);
  EXPECT_EQ(tools->batches[0].calls.at(0).id, "c1");
  const auto answers = withRole(MessageRole::assistant);
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0].toolCalls && answers[0].toolCalls->at(0).result);
  EXPECT_EQ(answers[0].toolCalls->at(0).result->content, "result of read_file");
  const auto toolMessages = withRole(MessageRole::tool);
  ASSERT_EQ(toolMessages.size(), 1u);
  EXPECT_EQ(toolMessages[0].toolCallID, "c1");
  ASSERT_EQ(server.requestCount(), 2u);
  const auto second = kivo::platform::json::Json::parse(requestBody(1));
  const auto& sent = second.at("messages");
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.back().at("role"), "tool");
  EXPECT_EQ(sent.back().at("tool_call_id"), "c1");
  EXPECT_EQ(sent.back().at("content"), "result of read_file");
  EXPECT_EQ(answers[1].content, "The file says hi");
}

TEST_F(EngineAcceptance, ARateLimitIsRetriedAfterTheServersDelayWithAStatusRow) {
  server.enqueue(Reply::status(429).header("Retry-After", "2").body("slow down"));
  server.enqueue(Reply::status(200).body(textReply("ok")));

  auto turn = runTurn();
  ASSERT_TRUE(turn.isFinished());
  EXPECT_EQ(turn.result().kind(), AgentLoopOutcome::Kind::failed);
  EXPECT_EQ(retryRows(), std::vector<std::string>{"Retrying (1/3):"});
  const auto row = withRole(MessageRole::system).at(0);
  EXPECT_EQ(row.metadata.at("agentLoopRetryRetryAfter"), "2");
  EXPECT_EQ(row.metadata.at("agentLoopRetryKind"), "rateLimited");
  EXPECT_EQ(row.httpStatusCode, 429);

  // The retry waits for the delay the server asked for.
  main.advance(std::chrono::milliseconds(1900));
  EXPECT_EQ(server.requestCount(), 1u);
  main.advance(std::chrono::milliseconds(200));
  settle();
  ASSERT_EQ(server.requestCount(), 2u);
  // The retry sends the dialogue only: neither the error row nor the status row.
  EXPECT_EQ(kivo::platform::json::Json::parse(requestBody(1)).at("messages"),
            kivo::platform::json::Json::parse(requestBody(0)).at("messages"));
  EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
  EXPECT_EQ(withRole(MessageRole::assistant).back().content, "ok");
  ASSERT_EQ(lifecycle.size(), 1u);
  EXPECT_EQ(lifecycle[0], (AgentLoopRetryLifecycleEvent{AgentLoopRetryLifecycleEvent::Scheduled{
                              conversation, 1, 3, "服务返回 HTTP 429：slow down"}}));
  EXPECT_FALSE(retry->isRetrying(conversation));
}

TEST_F(EngineAcceptance, RetriesStopAfterThreeTransientFailuresAndOnAuthentication) {
  struct Case {
    const char* name;
    int status;
    std::size_t failures;
    std::vector<std::string> rows;
    std::size_t requests;
    bool gaveUp;
  };
  const std::vector<Case> cases{
      {"server errors", 503, 4, {"Retrying (1/3):", "Retrying (2/3):", "Retrying (3/3):"}, 4, true},
      {"authentication", 401, 1, {}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lifecycle.clear();
    messages->clearMessages(conversation);
    const auto before = server.requestCount();
    for (std::size_t index = 0; index < c.failures; ++index) server.enqueue(Reply::status(c.status).body("no"));

    (void)runTurn();
    settle();

    EXPECT_EQ(retryRows(), c.rows);
    EXPECT_EQ(server.requestCount() - before, c.requests);
    EXPECT_EQ(loop->state(conversation), AgentLoopState::failed);
    EXPECT_EQ(!lifecycle.empty() && lifecycle.back().as<AgentLoopRetryLifecycleEvent::GaveUp>(), c.gaveUp);
    EXPECT_EQ(withRole(MessageRole::error).size(), c.failures);
    EXPECT_FALSE(retry->isRetrying(conversation));
  }
}

TEST_F(EngineAcceptance, MalformedToolArgumentsGetTheHintTwiceAndFailTheTurnTheThirdTime) {
  for (int round = 0; round < 3; ++round) {
    server.enqueue(Reply::status(200).body(toolCallReply({{"c1", "read_file", R"({"path":)"}})));
  }

  auto turn = runTurn();
  settle();

  ASSERT_TRUE(turn.isFinished());
  EXPECT_EQ(turn.result().kind(), AgentLoopOutcome::Kind::failed);
  ASSERT_EQ(server.requestCount(), 3u);
  for (std::size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const auto sent = kivo::platform::json::Json::parse(requestBody(index)).at("messages");
    EXPECT_EQ(isHint(sent.back()), index > 0);
    EXPECT_EQ(sent[sent.size() - (index > 0 ? 2 : 1)].at("role"), "user");
  }
  EXPECT_EQ(withRole(MessageRole::error).size(), 1u);
  EXPECT_TRUE(tools->batches.empty());
  EXPECT_TRUE(retryRows().empty());
}

// An answer that ran into the model's output limit is not asked for again: its unfinished call is
// answered as not run, a call that arrived whole still runs, and without one the turn ends with the
// answer, whose stop reason says that it was cut.
TEST_F(EngineAcceptance, AnAnswerCutAtTheOutputLimitKeepsWhatArrivedWhole) {
  const auto cutAnswer = [](bool wholeCallFirst) {
    std::string body = event(R"({"choices":[{"delta":{"content":"Writing."}}]})");
    if (wholeCallFirst) {
      body += event(
          R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}}]}}]})");
    }
    body += event(
        R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"c2","function":{"name":"read_file","arguments":"{\"path\":\"b"}}]}}]})");
    return body + event(R"({"choices":[{"delta":{},"finish_reason":"length"}]})") + event("[DONE]");
  };
  for (const bool wholeCallFirst : {false, true}) {
    SCOPED_TRACE(wholeCallFirst ? "with a whole call first" : "only the cut call");
    startOver();
    tools->batches.clear();
    const auto before = server.requestCount();
    server.enqueue(Reply::status(200).body(cutAnswer(wholeCallFirst)));
    if (wholeCallFirst) server.enqueue(Reply::status(200).body(textReply("done")));

    auto turn = runTurn();
    settle();

    ASSERT_TRUE(turn.isFinished());
    EXPECT_EQ(turn.result(), AgentLoopOutcome::completed());
    EXPECT_EQ(server.requestCount() - before, wholeCallFirst ? 2u : 1u);
    const auto answers = withRole(MessageRole::assistant);
    ASSERT_FALSE(answers.empty());
    const auto& cut = answers.front();
    EXPECT_EQ(cut.content, "Writing.");
    EXPECT_EQ(cut.stopReason, "length");
    ASSERT_TRUE(cut.toolCalls && !cut.toolCalls->empty());
    const auto& unfinished = cut.toolCalls->back();
    EXPECT_EQ(unfinished.id, "c2");
    EXPECT_EQ(unfinished.arguments, "{}");
    ASSERT_TRUE(unfinished.result);
    EXPECT_EQ(unfinished.result->content, AgentLoopManager::cutAtOutputLimitText("length"));
    ASSERT_EQ(tools->batches.size(), wholeCallFirst ? 1u : 0u);
    if (wholeCallFirst) {
      EXPECT_EQ(tools->batches[0].calls.size(), 1u);
    }
    EXPECT_EQ(withRole(MessageRole::tool).size(), wholeCallFirst ? 2u : 1u);
    EXPECT_TRUE(withRole(MessageRole::error).empty());
  }
}

// A stream that breaks off is asked for again by the retry of the turn; the request tells the
// model of a tool call that did not arrive only when one was cut, after the history it refers to.
TEST_F(EngineAcceptance, TheRecoveryHintFollowsACutToolCallOnly) {
  const std::string text = event(R"({"choices":[{"delta":{"content":"Hel"}}]})");
  const std::string call = event(
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c9","function":{"name":"read_file","arguments":"{\"path\":"}}]}}]})");
  struct Case {
    const char* name;
    bool toolRoundFirst;
    std::string cut;
    bool hinted;
  };
  const std::vector<Case> cases{
      {"text cut", false, text, false},
      {"a call cut", false, text + call, true},
      {"a call cut after a tool round", true, call, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    const auto before = server.requestCount();
    if (c.toolRoundFirst) {
      server.enqueue(Reply::status(200).body(toolCallReply({{"c1", "read_file", R"({"path":"a.txt"})"}})));
    }
    server.enqueue(Reply::status(200).body(c.cut + event("[DONE]")).dropAfter(c.cut.size()));
    server.enqueue(Reply::status(200).body(textReply("ok")));

    (void)runTurn();
    settle();

    EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
    ASSERT_EQ(server.requestCount() - before, c.toolRoundFirst ? 3u : 2u);
    const auto cutRequest = kivo::platform::json::Json::parse(requestBody(server.requestCount() - 2)).at("messages");
    const auto retried = kivo::platform::json::Json::parse(requestBody(server.requestCount() - 1)).at("messages");
    ASSERT_FALSE(retried.empty());
    EXPECT_EQ(isHint(retried.back()), c.hinted);
    auto dialogue = retried;
    if (c.hinted) dialogue.erase(dialogue.end() - 1);
    EXPECT_EQ(dialogue, cutRequest) << "the retry sends the history of the cut request, the hint after it";
    EXPECT_EQ(cutRequest.back().at("role"), c.toolRoundFirst ? "tool" : "user");
  }
}

TEST_F(EngineAcceptance, BlankAndRepeatedToolCallIDsAreReplaced) {
  server.enqueue(Reply::status(200).body(toolCallReply(
      {{" ", "read_file", R"({"path":"a"})"}, {"c1", "read_file", R"({"path":"b"})"}, {"c1", "read_file", "{}"}})));
  server.enqueue(Reply::status(200).body(textReply("done")));

  auto turn = runTurn();

  ASSERT_TRUE(turn.isFinished());
  EXPECT_EQ(turn.result(), AgentLoopOutcome::completed());
  ASSERT_EQ(tools->batches.size(), 1u);
  const auto& ids = tools->batches[0].calls;
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0].id.rfind("call_kivo_", 0), 0u);
  EXPECT_EQ(ids[1].id, "c1");
  EXPECT_EQ(ids[2].id.rfind("call_kivo_", 0), 0u);
  EXPECT_NE(ids[0].id, ids[2].id);
  const auto sent = kivo::platform::json::Json::parse(requestBody(1)).at("messages");
  std::vector<std::string> answered;
  for (const auto& message : sent) {
    if (message.at("role") == "tool") answered.push_back(message.at("tool_call_id"));
  }
  EXPECT_EQ(answered, (std::vector<std::string>{ids[0].id, "c1", ids[2].id}));
}

// Garbage from the model ends in a clear row and a new request, never in a hung turn or a lost prompt.
TEST_F(EngineAcceptance, GarbageFromTheModelIsAnsweredWithAnotherRequest) {
  const std::string cut = event(R"({"choices":[{"delta":{"content":"Hel"}}]})") + R"(data: {"choices":[{"del)";
  struct Case {
    const char* name;
    Reply reply;
  };
  std::vector<Case> cases;
  cases.push_back({"an empty answer", Reply::status(200).body(textReply("  "))});
  cases.push_back(
      {"a stream cut in the middle of an event", Reply::status(200).body(cut + "ta\"}}]}\n\n").dropAfter(cut.size())});
  cases.push_back({"an event that is not JSON", Reply::status(200).body(event("{not json") + event("[DONE]"))});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    const auto before = server.requestCount();
    server.enqueue(std::move(c.reply));
    server.enqueue(Reply::status(200).body(textReply("ok")));

    (void)runTurn();
    settle();

    EXPECT_EQ(server.requestCount() - before, 2u);
    EXPECT_FALSE(loop->hasActiveTurn(conversation));
    EXPECT_EQ(loop->state(conversation), AgentLoopState::completed);
    const auto all = messages->messages(conversation);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().content, "Hello");
    EXPECT_EQ(all.back().content, "ok");
  }
}

}  // namespace

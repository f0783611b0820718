// Whole turns through the agent loop engine with the tool manager and its bridge: the model's tool
// calls run as jobs and their results go back to the model.
#include <gtest/gtest.h>

#include "KitLLMProviderTests/ProviderTestSupport.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "PluginAgentLoop/PluginAgentLoop.hpp"
#include "PluginToolManager/ToolCallsObserver.hpp"
#include "ProviderAgentLoopTests/AgentLoopFakes.hpp"
#include "ProviderLLMContext/PassthroughLLMContextProvider.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

namespace kit = kivo::kit_llm;
using kivo::platform::foundation::Date;
using kivo::plugin_agent_loop::AgentLoopManager;
using kivo::plugin_agent_loop::ToolManagerObserver;
using kivo::plugin_tool_manager::ToolCallsObserver;
using kivo::provider_agent_loop::AgentLoopOutcome;
using kivo::provider_agent_loop::AgentLoopState;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::test::Reply;
using plugin_tool_manager_test::FakeTool;
using plugin_tool_manager_test::ToolManager;

// One server-sent event: the blank line after the data ends it, so events can be joined by plain
// concatenation.
std::string event(const std::string& data) { return "data: " + data + "\n\n"; }

// A streamed chat completion in three events: the text as one delta, the stop reason, then the
// [DONE] marker. The text is pasted into the JSON unescaped, so it must not contain quotes,
// backslashes or line breaks.
std::string textReply(const std::string& text) {
  return event(R"({"choices":[{"delta":{"content":")" + text + R"("}}]})") +
         event(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") + event("[DONE]");
}

// The same stream shape with a single tool call at index 0, empty arguments and tool_calls as the
// finish reason. The id and name are pasted in unescaped as well.
std::string toolCallReply(const std::string& id, const std::string& name) {
  return event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":")" + id + R"(","function":{"name":")" + name +
               R"(","arguments":"{}"}}]}}]})") +
         event(R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})") + event("[DONE]");
}

// Joins a scripted manager with real streaming: stream() forwards to the vendor, so requests are
// encoded and replies parsed by provider code. The vendor must be set before the first turn, which
// SetUp does.
class VendorBackedLLMManager final : public kivo::agent_loop_test::ScriptedLLMManager,
                                     public kit::LLMStreamingProviding {
 public:
  std::shared_ptr<kit::testing::TestProvider> vendor;
  kivo::platform::async::Task<kit::LLMResponse> stream(kit::LLMRequest request, ChunkHandler onChunk) override {
    co_return co_await vendor->stream(std::move(request), std::move(onChunk));
  }
};

// A turn goes from the loop through llm and its vendor to the local server, whose queued replies
// come back as chunks; tool calls in them run through the tool manager, and the next request
// carries their results. The tests therefore check both the stored messages and the request bodies
// the server received.
struct AgentLoopRoundTrip : kit::testing::ProviderTest {
  std::shared_ptr<kit::VendorAPIService> service = std::make_shared<kit::VendorAPIService>(std::nullopt, nullptr, 1);
  std::shared_ptr<VendorBackedLLMManager> llm = std::make_shared<VendorBackedLLMManager>();
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<plugin_tool_manager_test::DefaultConversationManager> conversations =
      std::make_shared<plugin_tool_manager_test::DefaultConversationManager>(
          kivo::test::makeTempDirectory("round-trip"));
  std::shared_ptr<ToolManager> tools = ToolManager::make();
  std::shared_ptr<FakeTool> readTool = std::make_shared<FakeTool>("read_file");
  std::shared_ptr<FakeTool> deleteTool =
      std::make_shared<FakeTool>("delete_file", plugin_tool_manager_test::CommandRiskLevel::high);
  // Members are initialised in declaration order, so this has to stay below conversations, which
  // it calls.
  kivo::platform::foundation::UUID conversation =
      conversations->createConversation("Test", std::nullopt, std::nullopt, std::nullopt);
  std::shared_ptr<AgentLoopManager> loop;
  // The observers and the bridge are kept as members so that the wiring made in SetUp lasts
  // through the test.
  std::shared_ptr<ToolManagerObserver> toolEvents;
  std::shared_ptr<kivo::provider_tool_manager::ToolJobObserverHandle> jobEvents;
  std::shared_ptr<ToolCallsObserver> bridge;

  void SetUp() override {
    // The openAI format matches the chunks built by textReply and toolCallReply; another format
    // would not read them.
    llm->vendor = std::make_shared<kit::testing::TestProvider>(
        kit::testing::providerInfo(kit::LLMProviderAPIFormat::openAI, storedKey("sk")), service);
    llm->vendor->chat = kit::testing::chatEndpoint(server.url("/v1/chat/completions"));
    // Only the read tool gets a result of its own. The delete tool keeps FakeTool's default, which
    // shows up later as "ran".
    readTool->run = [](const auto&) { return plugin_tool_manager_test::ToolCallResult{.content = "hi from a.txt"}; };
    tools->registerTool(readTool, "test");
    tools->registerTool(deleteTool, "test");
    tools->setConversationManager(conversations);
    loop = AgentLoopManager::make(
        {messages, llm, tools, std::make_shared<kivo::provider_message_streaming::DefaultMessageStreamingProviding>(),
         conversations, std::make_shared<kivo::provider_llm_context::PassthroughLLMContextProvider>(messages),
         nullptr});
    // What the agent-loop plugin wires: tool-manager events and job events reach the engine.
    toolEvents = ToolManagerObserver::make(tools, loop);
    // The tool manager stores this callback and the loop was itself given the tool manager, so a
    // strong capture could tie the two into a cycle. Once the loop is gone, events are dropped.
    jobEvents = tools->addJobObserver([weak = std::weak_ptr<AgentLoopManager>(loop)](const auto& event) {
      if (auto strong = weak.lock()) strong->handleToolJobEvent(event);
    });
    bridge = ToolCallsObserver::make(*loop, tools, conversations);
    // The turns take no text of their own, so the user's message has to be in the conversation
    // before the first one runs.
    messages->insertMessage(Message{.id = kivo::platform::foundation::UUID::random(),
                                    .conversationID = conversation,
                                    .role = MessageRole::user,
                                    .content = "Hello",
                                    .createdAt = Date::now()},
                            conversation);
  }

  std::vector<Message> withRole(MessageRole role) const {
    std::vector<Message> found;
    for (auto& message : messages->messages(conversation)) {
      if (message.role == role) found.push_back(message);
    }
    return found;
  }
  // Reads the newest request the server received, so it needs at least one. After a tool has run,
  // that is the follow-up request, and its last message must be the tool's result.
  std::string lastToolResultSent() const {
    const auto body = kivo::platform::json::Json::parse(server.requests().back().body);
    const auto& sent = body.at("messages");
    EXPECT_EQ(sent.back().at("role"), "tool");
    return sent.back().at("content").get<std::string>();
  }
};

TEST_F(AgentLoopRoundTrip, TheModelsCallRunsAndItsResultGoesBackInEveryMode) {
  for (const auto level :
       {plugin_tool_manager_test::AutomationLevel::build, plugin_tool_manager_test::AutomationLevel::autonomous}) {
    SCOPED_TRACE(static_cast<int>(level));
    // Both rounds use the same conversation, so the second starts with the first one's messages in
    // its history. That is why the run count is compared with its value before the round and why
    // the two call ids differ.
    conversations->setAutomationLevel(level, conversation);
    const auto runsBefore = readTool->runs.load();
    // One turn makes two requests: the first is answered with the tool call and the second, which
    // carries the result, with the text. Both replies are queued before the turn starts.
    server.enqueue(Reply::status(200).body(toolCallReply(
        level == plugin_tool_manager_test::AutomationLevel::build ? "c-build" : "c-autonomous", "read_file")));
    server.enqueue(Reply::status(200).body(textReply("The file says hi")));

    auto turn = start(loop->runTurn(conversation));

    ASSERT_TRUE(turn.isFinished());
    EXPECT_EQ(turn.result(), AgentLoopOutcome::completed());
    EXPECT_EQ(readTool->runs, runsBefore + 1);
    EXPECT_EQ(lastToolResultSent(), "hi from a.txt");
    EXPECT_EQ(withRole(MessageRole::assistant).back().content, "The file says hi");
  }
}

TEST_F(AgentLoopRoundTrip, InBuildModeAHighRiskCallWaitsForTheUserAndRunsOnceOnApproval) {
  conversations->setAutomationLevel(plugin_tool_manager_test::AutomationLevel::build, conversation);
  server.enqueue(Reply::status(200).body(toolCallReply("d1", "delete_file")));
  // This reply waits in the queue while the call is held, and is used only by the request that
  // follows the approval.
  server.enqueue(Reply::status(200).body(textReply("Deleted")));

  auto turn = start(loop->runTurn(conversation));
  // A finished task does not mean a completed turn here: runTurn returns when the loop suspends,
  // so the state and the untouched run count tell the two apart.
  ASSERT_TRUE(turn.isFinished());
  EXPECT_EQ(loop->state(conversation), AgentLoopState::suspended);
  EXPECT_EQ(deleteTool->runs, 0);
  const auto suspension = loop->pendingSuspension(conversation);
  ASSERT_TRUE(suspension);

  // The answer names the suspension it belongs to, and resuming is a new task that carries the
  // turn on to its end. The count of 1 below shows that the held call ran on approval and was not
  // repeated.
  auto resumed = start(loop->resume({suspension->suspensionID, "approved"}, conversation));
  ASSERT_TRUE(resumed.isFinished());
  EXPECT_EQ(resumed.result(), AgentLoopOutcome::completed());
  EXPECT_EQ(deleteTool->runs, 1);
  EXPECT_EQ(lastToolResultSent(), "ran");
  EXPECT_EQ(withRole(MessageRole::assistant).back().content, "Deleted");
}

}  // namespace

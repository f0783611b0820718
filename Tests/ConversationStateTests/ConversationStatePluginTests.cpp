// The conversation-state plugin in a kernel: what it registers and subscribes, the boots that stop
// at a missing service, deletion, shutdown and a second boot.
#include <gtest/gtest.h>

#include "ConversationStateTests/StateTestSupport.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationState/ConversationStatePlugin.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageSender/DefaultMessageSender.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

using namespace state_test;
using namespace kivo::provider_conversation_state;
using kivo::kernel_core::KernelCoreContainer;
using kivo::plugin_conversation_state::ConversationStatePlugin;
using kivo::provider_conversation::ConversationManaging;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::MessageManaging;
using kivo::provider_message_sender::DefaultMessageSender;
using kivo::provider_message_sender::MessageSendingProviding;
using kivo::provider_tool_manager::ToolManagerProviding;

namespace {

// Joins real conversation, message and sender objects to two fakes, so loop and tool events are
// sent by hand while deletions pass through a real conversation manager. Members are built in
// declaration order and destroyed in reverse, so the main-actor scope outlives the rest.
class StatePluginTest : public ::testing::Test {
 protected:
  // Registers the fixture's own instances, so what the plugin resolves is what the test drives
  // afterwards. The message manager stays out of the kernel and is handed to the sender alone.
  void registerAll(bool withConversations = true) {
    kernel.registerProvider<AgentLoopProviding>(loop);
    kernel.registerProvider<ToolManagerProviding>(tools);
    kernel.registerProvider<MessageSendingProviding>(sender);
    if (withConversations) kernel.registerProvider<ConversationManaging>(conversations);
  }
  // Resolves anew on each call, so a test sees the service of the latest boot, and null while no
  // boot has registered one.
  std::shared_ptr<ConversationStateProviding> service() { return kernel.resolveProvider<ConversationStateProviding>(); }
  UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }

  kivo::platform::async::ScopedMainActor main;
  KernelCoreContainer kernel;
  std::shared_ptr<FakeAgentLoop> loop = std::make_shared<FakeAgentLoop>();
  std::shared_ptr<EventToolManager> tools = std::make_shared<EventToolManager>();
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  // Has to stay below the three members it is built from, since initialization follows declaration
  // order.
  std::shared_ptr<DefaultMessageSender> sender = DefaultMessageSender::make(conversations, messages, loop);
  // Declared after the fakes so that it is destroyed before them: their observer handles keep a
  // raw pointer to the fake they came from.
  ConversationStatePlugin plugin;
  kivo::test::LogCapture log{kivo::test::LogCapture::subsystem("com.vorlane.kivo.plugin.conversation-state")};
};

}  // namespace

TEST_F(StatePluginTest, DescribesItselfAndBootsAfterTheServicesItObserves) {
  EXPECT_EQ(plugin.id(), "com.vorlane.kivo.plugin.conversation-state");
  EXPECT_EQ(plugin.order(), 10);
  // The order of the ids counts in this comparison. The conversation manager has no entry, in
  // keeping with the boot that goes on without it.
  EXPECT_EQ(plugin.dependencies(),
            (std::vector<std::string>{"com.vorlane.kivo.plugin.agent-loop", "com.vorlane.kivo.plugin.tool-manager",
                                      "com.vorlane.kivo.plugin.message-sender"}));
  const auto metadata = plugin.metadata();
  EXPECT_EQ(metadata.name, "Conversation State");
  EXPECT_EQ(metadata.description, "Maintains conversation state from agent and tool events.");
  EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::core);
  EXPECT_EQ(metadata.policy, kivo::kernel_core::PluginEnablePolicy::alwaysOn);
}

TEST_F(StatePluginTest, BootRegistersTheServiceAndFeedsItFromAllThreeServices) {
  registerAll();
  // The sender was given this loop too, so the plugin's subscription is measured as a difference,
  // not against zero.
  const auto loopObserversBefore = loop->observerCount();
  plugin.onBoot(kernel);
  ASSERT_NE(service(), nullptr);
  EXPECT_EQ(loop->observerCount(), loopObserversBefore + 1);
  // The fake adds up its tool and job observers, so 2 is the total over both streams.
  EXPECT_EQ(tools->observerCount(), 2u);

  const auto id = newConversation();
  const auto turn = UUID::random();
  loop->send(AgentLoopEvent{AgentLoopEvent::Started{id, turn}});
  EXPECT_EQ(service()->snapshot(id).agentLoopState, AgentLoopState::running);
  // Sent while the loop is running, because executingTool would not be stored with an idle loop.
  tools->send(EventToolManager::ToolManagerEvent{
      EventToolManager::ToolManagerEvent::Started{id, turn, kivo::kit_agent_tool::ToolCall{}}});
  EXPECT_EQ(service()->snapshot(id).activity, ConversationActivity::executingTool);

  // Deletion drops the snapshot and announces it once; other conversation events change nothing.
  std::vector<ConversationStateEvent> events;
  auto handle = service()->addObserver([&](const ConversationStateEvent& event) { events.push_back(event); });
  const auto untouched = newConversation();
  conversations->selectConversation(untouched);
  // No loop or tool event named this conversation, so there is no snapshot to drop and its
  // deletion announces nothing.
  conversations->deleteConversation(untouched);
  conversations->deleteConversation(id);
  EXPECT_EQ(events, std::vector{ConversationStateEvent::removed(id)});
  EXPECT_TRUE(service()->states().empty());
  // The tool observer does its own tracking per conversation, which the deletion has to empty as
  // well.
  EXPECT_EQ(plugin.toolManagerObserver()->trackedConversationCount(), 0u);
}

TEST_F(StatePluginTest, ShutdownFreezesTheStateAndASecondBootStartsAfresh) {
  registerAll();
  plugin.onBoot(kernel);
  const auto id = newConversation();
  loop->send(AgentLoopEvent{AgentLoopEvent::Failed{id, UUID::random(), "x"}});
  const auto frozen = service()->snapshot(id);

  plugin.onShutdown(kernel);
  EXPECT_EQ(tools->observerCount(), 0u);
  // With the subscriptions gone, neither a new turn nor a deletion may alter the snapshot, while
  // the service itself stays resolvable.
  loop->send(AgentLoopEvent{AgentLoopEvent::Started{id, UUID::random()}});
  conversations->deleteConversation(id);
  EXPECT_EQ(service()->snapshot(id), frozen);

  plugin.onBoot(kernel);
  EXPECT_TRUE(service()->states().empty());
  // Booted again with no shutdown between: the count stays at 2 instead of growing to 4, so
  // subscriptions do not pile up.
  plugin.onBoot(kernel);
  EXPECT_EQ(tools->observerCount(), 2u);
}

TEST_F(StatePluginTest, AMissingServiceIsLoggedAndLeavesTheRestAsFarAsItGot) {
  kernel.registerProvider<AgentLoopProviding>(loop);
  kernel.registerProvider<ToolManagerProviding>(tools);
  plugin.onBoot(kernel);
  // The absent sender ends the boot before the service is registered, and no tool subscription is
  // left behind.
  EXPECT_EQ(service(), nullptr);
  EXPECT_EQ(tools->observerCount(), 0u);
  ASSERT_FALSE(log.texts("ConversationStatePlugin").empty());
  EXPECT_NE(log.texts("ConversationStatePlugin")
                .back()
                .find("MessageSendingProviding not registered; cannot observe sending state"),
            std::string::npos);

  kernel.registerProvider<MessageSendingProviding>(sender);
  // The same plugin boots after the failed attempt. A missing conversation manager does not stop
  // it: the service is registered and the lost cleanup is logged.
  plugin.onBoot(kernel);
  ASSERT_NE(service(), nullptr);
  EXPECT_NE(log.texts("ConversationStatePlugin")
                .back()
                .find("ConversationManaging not registered; deleted conversations will keep their state"),
            std::string::npos);
  const auto id = UUID::random();
  loop->send(AgentLoopEvent{AgentLoopEvent::Completed{id, UUID::random()}});
  EXPECT_EQ(service()->snapshot(id).agentLoopState, AgentLoopState::completed);
}

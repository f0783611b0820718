#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "PluginAgentLoop/AgentLoopManager.hpp"
#include "PluginAgentLoop/PluginAgentLoop.hpp"
#include "ProviderAgentLoopTests/AgentLoopFakes.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"
#include "Support/TestEnvironment.hpp"

using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::defaults::DefaultsValue;
using kivo::platform::defaults::UserDefaults;
using kivo::plugin_agent_loop::AgentLoopManager;
using kivo::plugin_agent_loop::PluginAgentLoop;
using kivo::provider_agent_loop::AgentLoopProviding;

namespace {

// Stands in for the message store the plugin declares it boots after.
class MessageStoreStandIn final : public kivo::kernel_core::SuperPlugin {
 public:
  std::string id() const override { return "com.vorlane.kivo.plugin.message-store"; }
  kivo::kernel_core::PluginMetadata metadata() const override {
    return kivo::kernel_core::PluginMetadata(id(), "Store", "", "1.0.0", kivo::kernel_core::PluginCategory::core,
                                             kivo::kernel_core::PluginStage::stable,
                                             kivo::kernel_core::PluginEnablePolicy::alwaysOn, {});
  }
};

struct PluginAgentLoopTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<PluginAgentLoop> plugin = std::make_shared<PluginAgentLoop>();
  // The loop registered before the plugin boots.
  std::shared_ptr<AgentLoopManager> startUpLoop;

  void registerServices(bool withConversations) {
    auto messages = std::make_shared<kivo::provider_message::DefaultMessageManager>();
    auto llm = std::make_shared<kivo::agent_loop_test::StreamingScriptedLLMManager>();
    auto tools = std::make_shared<kivo::agent_loop_test::ScriptedToolManager>();
    auto streaming = std::make_shared<kivo::provider_message_streaming::DefaultMessageStreamingProviding>();
    auto conversations = std::make_shared<kivo::provider_conversation::DefaultConversationManager>(
        kivo::test::makeTempDirectory("plugin"));
    kernel->registerProvider<kivo::provider_message::MessageManaging>(messages);
    kernel->registerProvider<kivo::provider_llm_manager::LLMManaging>(llm);
    kernel->registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
    kernel->registerProvider<kivo::provider_message_streaming::MessageStreamingProviding>(streaming);
    if (withConversations) kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(conversations);
    startUpLoop = AgentLoopManager::make({messages, llm, tools, streaming, conversations, nullptr, nullptr});
    kernel->registerProvider<AgentLoopProviding>(startUpLoop);
  }
  void boot() { kernel->start({plugin, std::make_shared<MessageStoreStandIn>()}); }
};

}  // namespace

TEST_F(PluginAgentLoopTest, WithoutOneOfItsServicesTheRegisteredLoopStays) {
  registerServices(false);
  boot();
  EXPECT_EQ(kernel->resolveProvider<AgentLoopProviding>(), startUpLoop);
  EXPECT_EQ(plugin->manager(), nullptr);
}

TEST_F(PluginAgentLoopTest, OnlyAStoredFalseSwitchesEarlyToolStartsOff) {
  struct Case {
    const char* name;
    std::optional<DefaultsValue> stored;
    bool enabled;
  };
  const std::vector<Case> cases{
      {"absent", std::nullopt, true},
      {"true", DefaultsValue(true), true},
      {"a text", DefaultsValue(std::string("false")), true},
      {"false", DefaultsValue(false), false},
  };
  registerServices(true);
  const auto defaults = UserDefaults::standard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      defaults->set(PluginAgentLoop::speculativeToolExecutionKey, *c.stored);
    } else {
      defaults->removeObject(PluginAgentLoop::speculativeToolExecutionKey);
    }
    PluginAgentLoop fresh;
    fresh.onBoot(*kernel);
    ASSERT_NE(fresh.manager(), nullptr);
    EXPECT_EQ(fresh.manager()->speculativeToolExecutionEnabled(), c.enabled);
    EXPECT_EQ(kernel->resolveProvider<AgentLoopProviding>(), fresh.manager());
    fresh.onShutdown(*kernel);
  }
  defaults->removeObject(PluginAgentLoop::speculativeToolExecutionKey);
}

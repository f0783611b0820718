#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMContext/LLMContextPlugin.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"
#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::kernel_core::KernelCoreContainer;
using kivo::llm_context_stores::CompressionBlock;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_llm_context::LLMContextPlugin;
using kivo::plugin_llm_context::LLMContextProvider;
using kivo::provider_lifecycle_hooks::TurnEndReason;
using kivo::provider_lifecycle_hooks::TurnLifecycleContext;
using kivo::provider_llm_context::LLMAuxiliaryPurpose;
using kivo::provider_llm_context::LLMAuxiliaryUsageEntry;
using kivo::provider_llm_context::LLMAuxiliaryUsageProviding;
using kivo::provider_llm_context::LLMContextProviding;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;

struct LLMContextPluginTest : ::testing::Test {
  ScopedMainActor mainActor;
  fs::path dataRoot = kivo::test::makeTempDirectory("llm-context-plugin");
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<LLMContextPlugin> plugin = std::make_shared<LLMContextPlugin>();
  std::shared_ptr<kivo::provider_message::DefaultMessageManager> messages =
      std::make_shared<kivo::provider_message::DefaultMessageManager>();
  std::shared_ptr<kivo::provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<kivo::provider_conversation::DefaultConversationManager>();
  std::shared_ptr<kivo::provider_tool_manager::DefaultToolManagerProviding> tools =
      std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();
  std::shared_ptr<kivo::provider_lifecycle_hooks::DefaultLifecycleHooksProvider> hooks =
      std::make_shared<kivo::provider_lifecycle_hooks::DefaultLifecycleHooksProvider>();

  void boot(bool withStorage) {
    if (withStorage) {
      kernel->registerProvider<kivo::provider_storage::StorageProviding>(
          std::make_shared<kivo::provider_storage::DefaultStorageProvider>(dataRoot));
    }
    kernel->registerProvider<kivo::provider_message::MessageManaging>(messages);
    kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(conversations);
    kernel->registerProvider<kivo::provider_llm_manager::LLMManaging>(
        std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>());
    kernel->registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
    kernel->registerProvider<kivo::provider_lifecycle_hooks::LifecycleHooksProviding>(hooks);
    plugin->onBoot(*kernel);
  }

  std::vector<std::string> toolNames() const {
    std::vector<std::string> names;
    for (const auto& tool : tools->tools()) names.push_back(tool->name());
    return names;
  }

  fs::path pluginDirectory() const {
    return kernel->resolveProvider<kivo::provider_storage::StorageProviding>()->directory(LLMContextPlugin::pluginID);
  }
};

TEST_F(LLMContextPluginTest, WithoutStorageTheServicesAndToolsStillComeAndTheShutdownTakesThemAway) {
  boot(false);
  ASSERT_TRUE(plugin->provider());
  EXPECT_EQ(kernel->resolveProvider<LLMContextProviding>(), plugin->provider());
  EXPECT_TRUE(kernel->resolveProvider<LLMAuxiliaryUsageProviding>());
  EXPECT_EQ(toolNames(), (std::vector<std::string>{"context_status", "search_context", "decompress_context"}));

  // A restore has nowhere to go.
  const auto conversation = conversations->createConversation("c", std::nullopt, std::nullopt, std::nullopt);
  auto decompress = tools->tools().back();
  kivo::kit_agent_tool::ToolArgumentDictionary arguments;
  arguments.emplace("blockID",
                    kivo::kit_agent_tool::ToolArgument(kivo::platform::json::Json(UUID::random().uuidString())));
  auto call = kivo::platform::async::spawn(decompress->executeWithContext(
      kivo::kit_agent_tool::ToolExecutionContext{.jobID = "job", .conversationID = conversation},
      std::move(arguments)));
  mainActor.runUntilIdle();
  ASSERT_TRUE(call.isFinished());
  try {
    call.result();
    ADD_FAILURE() << "a restore without storage succeeded";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Decompression storage is unavailable"), std::string::npos)
        << error.what();
  }

  const auto provider = plugin->provider();
  plugin->onShutdown(*kernel);
  EXPECT_FALSE(kernel->resolveProvider<LLMContextProviding>());
  EXPECT_FALSE(kernel->resolveProvider<LLMAuxiliaryUsageProviding>());
  EXPECT_TRUE(toolNames().empty());
  EXPECT_FALSE(provider->isActive());
}

TEST_F(LLMContextPluginTest, OnlyACompletedTurnSchedulesARefreshOfItsConversation) {
  boot(true);
  const auto conversation = conversations->createConversation("c", std::nullopt, std::nullopt, std::nullopt);
  const auto provider = plugin->provider();
  for (const auto reason : {TurnEndReason::failed, TurnEndReason::cancelled, TurnEndReason::suspended}) {
    kivo::platform::async::spawn(hooks->runTurnFinished(TurnLifecycleContext{conversation, UUID::random(), reason}));
    mainActor.runUntilIdle();
    EXPECT_FALSE(provider->hasSummaryTask(conversation));
  }
  kivo::platform::async::spawn(
      hooks->runTurnFinished(TurnLifecycleContext{conversation, UUID::random(), TurnEndReason::completed}));
  mainActor.runUntilIdle();
  EXPECT_TRUE(provider->hasSummaryTask(conversation));
  plugin->onShutdown(*kernel);
}

TEST_F(LLMContextPluginTest, DeletingAConversationRemovesItsBlocksUsageAndRestoredFiles) {
  boot(true);
  const auto first = conversations->createConversation("a", std::nullopt, std::nullopt, std::nullopt);
  const auto second = conversations->createConversation("b", std::nullopt, std::nullopt, std::nullopt);
  const auto directory = pluginDirectory();
  auto store = kivo::llm_context_stores::CompressionBlockStore::open(directory);
  for (const auto conversation : {first, second}) {
    CompressionBlock block{.id = UUID::random(),
                           .conversationID = conversation,
                           .summary = "s",
                           .coveredThroughMessageID = UUID::random(),
                           .createdAt = Date::now()};
    kivo::platform::async::spawn(store->upsert({block}));
    LLMAuxiliaryUsageEntry entry;
    entry.id = UUID::random();
    entry.conversationID = conversation;
    entry.purpose = LLMAuxiliaryPurpose::compaction;
    entry.date = Date::now();
    kivo::platform::async::spawn(kernel->resolveProvider<LLMAuxiliaryUsageProviding>()->record(entry));
    fs::create_directories(directory / "decompressed" / conversation.uuidString());
    std::ofstream(directory / "decompressed" / conversation.uuidString() / "block.md") << "restored";
  }
  mainActor.runUntilIdle();
  auto stored = kivo::platform::async::spawn(store->loadBlocks(first));
  mainActor.runUntilIdle();
  ASSERT_EQ(stored.result().size(), 1u);

  conversations->deleteConversation(first);
  conversations->deleteConversation(second);  // the second clean-up does not cancel the first
  for (int round = 0; round < 20; ++round) mainActor.runUntilIdle();

  for (const auto conversation : {first, second}) {
    auto blocks = kivo::platform::async::spawn(store->loadBlocks(conversation));
    auto entries =
        kivo::platform::async::spawn(kernel->resolveProvider<LLMAuxiliaryUsageProviding>()->entries(conversation));
    mainActor.runUntilIdle();
    EXPECT_TRUE(blocks.result().empty());
    EXPECT_TRUE(entries.result().empty());
    EXPECT_FALSE(fs::exists(directory / "decompressed" / conversation.uuidString()));
  }
  plugin->onShutdown(*kernel);
}

}  // namespace

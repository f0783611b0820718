/*
 * Boots the context plugin in a kernel with default services and checks what it registers, what it
 * reacts to and what it takes back. Each test chooses the services before calling onBoot, acts
 * through the managers it shares with the plugin, and reads the outcome from the kernel, the
 * toolbar state or the disk. Asynchronous work stands in the manual main actor's queue, so a test
 * has to drain that queue before it looks at a result. Shutdown has to undo the registrations and
 * subscriptions made by the boot.
 */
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
#include "PluginLLMContext/ContextToolbarState.hpp"
#include "PluginLLMContext/ContextToolbarView.hpp"
#include "PluginLLMContext/LLMContextPlugin.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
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
using kivo::plugin_llm_context::ContextToolbarState;
using kivo::plugin_llm_context::ContextToolbarView;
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

// mainActor comes first, so it is destroyed after the kernel, the plugin and the managers whose
// work it runs. The plugin is created here but not booted, which lets a test prepare conversations
// or leave out services beforehand.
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
  std::shared_ptr<kivo::provider_llm_manager::DefaultLLMManager> llm =
      std::make_shared<kivo::provider_llm_manager::DefaultLLMManager>();
  std::shared_ptr<kivo::provider_chat_section::DefaultChatSectionProviding> chatSection =
      std::make_shared<kivo::provider_chat_section::DefaultChatSectionProviding>();

  // The services have to be in the kernel before onBoot, as the plugin offers nothing when a
  // required one is absent. Storage is optional: without it the plugin still registers its
  // provider and tools, but restoring a block fails.
  void boot(bool withStorage) {
    if (withStorage) {
      kernel->registerProvider<kivo::provider_storage::StorageProviding>(
          std::make_shared<kivo::provider_storage::DefaultStorageProvider>(dataRoot));
    }
    kernel->registerProvider<kivo::provider_message::MessageManaging>(messages);
    kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(conversations);
    kernel->registerProvider<kivo::provider_llm_manager::LLMManaging>(llm);
    kernel->registerProvider<kivo::provider_chat_section::ChatSectionProviding>(chatSection);
    kernel->registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
    kernel->registerProvider<kivo::provider_lifecycle_hooks::LifecycleHooksProviding>(hooks);
    plugin->onBoot(*kernel);
  }

  // Keeps the order of the tool manager's list, so comparisons check the order as well as the
  // names.
  std::vector<std::string> toolNames() const {
    std::vector<std::string> names;
    for (const auto& tool : tools->tools()) names.push_back(tool->name());
    return names;
  }

  // Usable only after boot(true): without storage the kernel resolves an empty pointer, which is
  // dereferenced here.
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
  // decompress_context is the last of the three tools, as the list above has just confirmed.
  auto decompress = tools->tools().back();
  kivo::kit_agent_tool::ToolArgumentDictionary arguments;
  arguments.emplace("blockID",
                    kivo::kit_agent_tool::ToolArgument(kivo::platform::json::Json(UUID::random().uuidString())));
  auto call = kivo::platform::async::spawn(decompress->executeWithContext(
      kivo::kit_agent_tool::ToolExecutionContext{.jobID = "job", .conversationID = conversation},
      std::move(arguments)));
  mainActor.runUntilIdle();
  ASSERT_TRUE(call.isFinished());
  // result() rethrows what the task threw, so reaching the next statement means the restore went
  // through. The finished check comes first, because a result can only be read from a task that
  // has ended.
  try {
    call.result();
    ADD_FAILURE() << "a restore without storage succeeded";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Decompression storage is unavailable"), std::string::npos)
        << error.what();
  }

  // A pointer of the test's own keeps the provider alive through the shutdown, so that it can
  // still be asked whether it is active after the plugin and the kernel have let go of it.
  const auto provider = plugin->provider();
  plugin->onShutdown(*kernel);
  EXPECT_FALSE(kernel->resolveProvider<LLMContextProviding>());
  EXPECT_FALSE(kernel->resolveProvider<LLMAuxiliaryUsageProviding>());
  EXPECT_TRUE(toolNames().empty());
  EXPECT_FALSE(provider->isActive());
}

TEST_F(LLMContextPluginTest, TheContextButtonFollowsTheSelectedConversationUntilShutdown) {
  const auto selected = conversations->createConversation("a", std::nullopt, std::nullopt, std::nullopt);
  const auto other = conversations->createConversation("b", std::nullopt, std::nullopt, std::nullopt);
  conversations->selectConversation(selected);
  boot(false);
  // The selection was made before the boot, so no event told the state about it: the plugin has to
  // read the current selection while booting.
  EXPECT_EQ(plugin->toolbarState()->selectedConversationID(), selected);

  ASSERT_EQ(chatSection->barItems().size(), 1u);
  const auto& item = chatSection->barItems()[0];
  EXPECT_EQ(item.id, "com.vorlane.kivo.plugin.llm-context.context-toolbar-button");
  EXPECT_EQ(item.order, 85);
  EXPECT_EQ(item.scope, kivo::provider_chat_section::ChatSectionScope::global());
  EXPECT_EQ(item.placement, kivo::provider_chat_section::ChatSectionBarPlacement::toolbarLeading);
  const auto made = item.makeView();
  const auto view = made.as<ContextToolbarView>();
  ASSERT_TRUE(view);
  // These compare pointers: the view has to work on the very objects the plugin feeds, or the
  // button would miss the plugin's events.
  EXPECT_EQ(view->state, plugin->toolbarState());
  EXPECT_EQ(view->provider, plugin->provider());
  EXPECT_EQ(view->messages, messages);

  using Event = ContextToolbarState::Event;
  std::vector<Event> events;
  auto observing = plugin->toolbarState()->observe([&](const Event& event) { events.push_back(event); });
  const auto insert = [&](UUID conversation) {
    Message message;
    message.id = UUID::random();
    message.role = MessageRole::user;
    message.content = "hi";
    messages->insertMessage(message, conversation);
  };
  insert(other);  // not the selected conversation
  insert(selected);
  llm->notifyModelsRefreshed("p");
  conversations->selectConversation(selected);  // no change
  conversations->deselectConversation();
  insert(selected);  // nothing is selected now
  // Three calls leave no trace: the message in the other conversation, the repeated selection and
  // the message after deselecting.
  const std::vector<Event> expected{{Event::Kind::messagesChanged, selected},
                                    {Event::Kind::llmChanged, std::nullopt},
                                    {Event::Kind::selectedConversationChanged, std::nullopt}};
  ASSERT_GE(events.size(), expected.size());
  // The manager may tell one change in more than one event: each is one llmChanged.
  std::vector<Event> distinct;
  // Drops only neighbours that are equal. Two llmChanged in a row become one, while an event that
  // returns after a different one would stay and fail the comparison.
  for (const auto& event : events)
    if (distinct.empty() || !(distinct.back() == event)) distinct.push_back(event);
  EXPECT_EQ(distinct, expected);

  // A second boot replaces the subscriptions: each event still arrives once.
  plugin->onBoot(*kernel);
  // The observer was attached to the toolbar state before the second boot, so that state has to
  // survive it. A subscription left over from the first boot would deliver this selection twice.
  events.clear();
  conversations->selectConversation(other);
  EXPECT_EQ(events, (std::vector<Event>{{Event::Kind::selectedConversationChanged, other}}));

  plugin->onShutdown(*kernel);
  EXPECT_TRUE(chatSection->barItems().empty());
  // The observer itself is still attached, so silence from here on shows that the plugin no longer
  // listens to the conversation and model managers.
  events.clear();
  conversations->selectConversation(selected);
  llm->notifyModelsRefreshed("q");
  EXPECT_TRUE(events.empty());
  observing->cancel();
}

TEST_F(LLMContextPluginTest, WithoutTheChatSectionItOffersNothing) {
  // Registers by hand, because boot() would add the chat section. The lifecycle hooks and storage
  // are absent as well; missing storage alone does not stop the plugin. onBoot returns without
  // throwing, and neither a provider nor a tool is left registered.
  kernel->registerProvider<kivo::provider_message::MessageManaging>(messages);
  kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(conversations);
  kernel->registerProvider<kivo::provider_llm_manager::LLMManaging>(llm);
  kernel->registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
  plugin->onBoot(*kernel);
  EXPECT_FALSE(plugin->provider());
  EXPECT_FALSE(kernel->resolveProvider<LLMContextProviding>());
  EXPECT_TRUE(toolNames().empty());
}

TEST_F(LLMContextPluginTest, OnlyACompletedTurnSchedulesARefreshOfItsConversation) {
  boot(true);
  const auto conversation = conversations->createConversation("c", std::nullopt, std::nullopt, std::nullopt);
  const auto provider = plugin->provider();
  // The reasons that must schedule nothing come first. All turns share one conversation, so a task
  // scheduled by a completed turn would still be found when the others are checked.
  for (const auto reason : {TurnEndReason::failed, TurnEndReason::cancelled, TurnEndReason::suspended}) {
    kivo::platform::async::spawn(hooks->runTurnFinished(TurnLifecycleContext{conversation, UUID::random(), reason}));
    mainActor.runUntilIdle();
    EXPECT_FALSE(provider->hasSummaryTask(conversation));
  }
  kivo::platform::async::spawn(
      hooks->runTurnFinished(TurnLifecycleContext{conversation, UUID::random(), TurnEndReason::completed}));
  mainActor.runUntilIdle();
  // The clock is not advanced, so the refresh is still pending after the drain and can be seen
  // here.
  EXPECT_TRUE(provider->hasSummaryTask(conversation));
  plugin->onShutdown(*kernel);
}

TEST_F(LLMContextPluginTest, DeletingAConversationRemovesItsBlocksUsageAndRestoredFiles) {
  boot(true);
  const auto first = conversations->createConversation("a", std::nullopt, std::nullopt, std::nullopt);
  const auto second = conversations->createConversation("b", std::nullopt, std::nullopt, std::nullopt);
  const auto directory = pluginDirectory();
  // Opened on the plugin's own directory, so the blocks written here are the ones its clean-up has
  // to find.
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
    // Imitates a restored block, one directory per conversation. The temporary stream closes at
    // the end of its statement, so the file is complete before the deletion.
    fs::create_directories(directory / "decompressed" / conversation.uuidString());
    std::ofstream(directory / "decompressed" / conversation.uuidString() / "block.md") << "restored";
  }
  mainActor.runUntilIdle();
  // Confirms that a block was really stored. Without this, the empty lists at the end would also
  // pass if nothing had ever been written.
  auto stored = kivo::platform::async::spawn(store->loadBlocks(first));
  mainActor.runUntilIdle();
  ASSERT_EQ(stored.result().size(), 1u);

  // Both deletions happen before the queue is drained, so the two clean-ups are pending together
  // and one that replaced the other would leave the first conversation's data behind.
  conversations->deleteConversation(first);
  conversations->deleteConversation(second);  // the second clean-up does not cancel the first
  // The deletion returns no handle to wait on, so the queue is drained a fixed number of times to
  // let clean-ups of several steps finish.
  for (int round = 0; round < 20; ++round) mainActor.runUntilIdle();

  // Both conversations are checked for all three kinds of data, since blocks, usage entries and
  // restored files are kept apart and each needs its own removal.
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

// The plugin: replacing the in-memory default, handing observers over, the import-then-load task,
// the settings objects and page entry, services found at each use, and the fallbacks.
#include "KernelCore/KernelCoreContainer.hpp"
#include "ManagerTestSupport.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginConversationManager/ConversationManagerPlugin.hpp"
#include "PluginConversationManager/ConversationStoreCapabilityAdapter.hpp"
#include "PluginConversationManager/ConversationStoreObserver.hpp"
#include "PluginConversationManager/ConversationStoreSettingsView.hpp"
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"

using namespace kivo::test;
using kivo::kernel_core::KernelCoreContainer;
using kivo::plugin_conversation_manager::ConversationManagerPlugin;
using kivo::provider_conversation::ConversationManaging;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::MessageManaging;
using kivo::provider_storage::StorageProviding;
namespace fs = std::filesystem;

namespace {

// Every test starts from a fresh kernel that already serves the in-memory default, so a boot has
// something to replace. The main actor is declared first and therefore destroyed last, after the
// plugin, the managers and the kernel that queue work on it.
class PluginTest : public ::testing::Test {
 protected:
  kivo::platform::async::ScopedMainActor main;
  fs::path root = makeTempDirectory("data-root");
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<DefaultConversationManager> fallback = std::make_shared<DefaultConversationManager>();
  std::shared_ptr<ConversationManagerPlugin> plugin = std::make_shared<ConversationManagerPlugin>();

  void SetUp() override { kernel->registerProvider<ConversationManaging>(fallback); }
  // Work still queued on the main actor runs here, while the members it may refer to still exist.
  void TearDown() override { main.runUntilIdle(); }
  // Call this before boot() to place the plugin's data under root. A test that leaves it out gets
  // a folder in the temporary directory instead.
  void useStorage() {
    kernel->registerProvider<StorageProviding>(std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root));
  }
  // The cast yields null when the registered manager is not a ConversationManager, as when the
  // default stays in service, so callers that need the manager assert on it first.
  std::shared_ptr<ConversationManager> boot() {
    kernel->start({plugin});
    return std::dynamic_pointer_cast<ConversationManager>(kernel->resolveProvider<ConversationManaging>());
  }
  fs::path dataDirectory() const { return root / ConversationManagerPlugin::pluginID; }
};

// Each message gets its own random id, so several inserted into one conversation count separately.
Message message(const UUID& conversation) {
  Message m;
  m.id = UUID::random();
  m.conversationID = conversation;
  m.content = "hi";
  m.createdAt = Date::now();
  return m;
}

}  // namespace

// The values are spelled out as literals so that an accidental change to one fails here. The order
// 7 also has to match the settings entry checked further down.
TEST_F(PluginTest, DescribesItself) {
  EXPECT_EQ(plugin->id(), "com.vorlane.kivo.plugin.conversation-store");
  EXPECT_EQ(plugin->order(), 7);
  EXPECT_EQ(plugin->legacyDataDirectoryNames(), std::vector<std::string>{"ConversationStore"});
  const auto metadata = plugin->metadata();
  EXPECT_EQ(metadata.name, "Conversation Manager");
  EXPECT_EQ(metadata.version, "1.0.0");
  EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::chat);
  EXPECT_EQ(metadata.stage, kivo::kernel_core::PluginStage::preview);
  EXPECT_EQ(metadata.policy, kivo::kernel_core::PluginEnablePolicy::required);
  EXPECT_TRUE(plugin->dependencies().empty());
}

// Follows one manager from boot to shutdown: observers move over from the default, loading
// finishes only once the main actor runs, and shutdown writes out whatever was still waiting.
TEST_F(PluginTest, BootReplacesTheDefaultHandsItsObserversOverAndLoadsAfterTheImport) {
  useStorage();
  std::vector<std::string> heard;
  auto live = fallback->addConversationObserver([&](const ConversationEvent& e) { heard.push_back(Journal::text(e)); });
  // The returned handle is discarded, which ends the registration at once. "released" must
  // therefore never be heard after the hand-over.
  fallback->addConversationObserver([&](const ConversationEvent&) { heard.push_back("released"); });

  auto manager = boot();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->dataDirectory(), dataDirectory());
  // Boot only queues the import and the load. The flag stays true until the main actor runs, so
  // this check has to come before runUntilIdle().
  EXPECT_TRUE(manager->isLoadingConversations());
  ASSERT_TRUE(plugin->capability() && plugin->viewModel() && plugin->observer() && plugin->migrationProgress());
  main.runUntilIdle();
  EXPECT_FALSE(manager->isLoadingConversations());
  EXPECT_TRUE(fs::exists(dataDirectory() / "conversations.sqlite"));

  // Drops whatever was heard during loading, leaving only the events of the creation below.
  heard.clear();
  const auto id = manager->createConversation("x", std::nullopt, std::nullopt, std::nullopt);
  // Both events arrive during the call itself, the selection before the creation. The exact match
  // also shows that the live observer was carried over and the released one was not.
  EXPECT_EQ(heard, (std::vector<std::string>{"selected " + tag(id), "created " + tag(id)}));
  EXPECT_EQ(plugin->capability()->activeConversationID(), id);

  EXPECT_FALSE(fs::exists(dataDirectory() / "state.json"));  // the saves wait for the coalescing delay
  // The main actor is not run between here and the file checks, so the shutdown itself has to
  // finish the waiting writes before it returns.
  plugin->onShutdown(*kernel);
  // The expression is false only if all four accessors are empty, so one leftover object is enough
  // to fail it.
  EXPECT_FALSE(plugin->capability() || plugin->viewModel() || plugin->observer() || plugin->migrationProgress());
  // The plugin lets go of its own objects, yet the manager stays registered; the default is not
  // put back.
  EXPECT_EQ(kernel->resolveProvider<ConversationManaging>(), manager);
  // The selection still waiting at the shutdown is written.
  EXPECT_NE(readText(dataDirectory() / "state.json").find(id.uuidString()), std::string::npos);
  // The creation still queued at the shutdown is stored, and counted in the ledger's own file.
  auto store = kivo::plugin_conversation_manager::ConversationStore::open(dataDirectory());
  EXPECT_TRUE(onStore(*store, [&](auto& s) { return s.fetchSummary(id); }));
  // With no journal file left, the count has to be found in the JSON file read next.
  EXPECT_FALSE(fs::exists(dataDirectory() / "conversation-count-ledger-v2.journal"));
  std::ifstream ledgerFile(dataDirectory() / "conversation-count-ledger-v2.json");
  const std::string ledger(std::istreambuf_iterator<char>(ledgerFile), {});
  EXPECT_NE(ledger.find(R"("count":1)"), std::string::npos) << ledger;
  main.runUntilIdle();
}

TEST_F(PluginTest, ServicesRegisteredAfterTheBootAreTheOnesUsed) {
  useStorage();
  auto early = std::make_shared<DefaultMessageManager>();
  kernel->registerProvider<MessageManaging>(early);
  auto manager = boot();
  main.runUntilIdle();
  const auto id = manager->createConversation("x", std::nullopt, std::nullopt, std::nullopt);
  main.runUntilIdle();

  auto later = std::make_shared<DefaultMessageManager>();
  // The early service is taken out before the later one goes in, so a lookup made from here on
  // finds only the later one.
  kernel->unregisterProvider<MessageManaging>();
  kernel->registerProvider<MessageManaging>(later);
  auto agent = std::make_shared<FakeAgentLoop>();
  kernel->registerProvider<kivo::provider_agent_loop::AgentLoopProviding>(agent);
  // One message goes to the later service and two to the early one, so the count tells which was
  // asked: 1 means the later, 2 would mean one remembered from boot.
  later->insertMessage(message(id), id);
  early->insertMessage(message(id), id);
  early->insertMessage(message(id), id);

  EXPECT_EQ(plugin->capability()->conversationMessageCount(id), 1);
  manager->deleteConversation(id);
  main.runUntilIdle();
  EXPECT_TRUE(later->messages(id).empty());
  // The two early messages survive the deletion, which shows that it reached only the service
  // registered at that moment.
  EXPECT_EQ(early->messages(id).size(), 2u);
  // The agent loop was registered after the boot as well, and it is still asked to cancel exactly
  // this conversation, once.
  EXPECT_EQ(agent->cancelled, std::vector{id});
}

TEST_F(PluginTest, AStoreThatCannotBeOpenedLeavesTheDefaultInService) {
  useStorage();
  // SQLite cannot open a directory as a database file, so this makes opening the store fail.
  fs::create_directories(dataDirectory() / "conversations.sqlite");  // where the database file belongs
  ManagerLogCapture log;
  boot();
  EXPECT_EQ(kernel->resolveProvider<ConversationManaging>(), fallback);
  EXPECT_FALSE(plugin->capability());
  ASSERT_EQ(log.lines().size(), 1u);
  // The expected text says that initialising ConversationStore failed and that the default
  // in-memory implementation is kept.
  EXPECT_NE(log.lines()[0].find("ConversationStore 初始化失败，保留默认内存实现"), std::string::npos);
  // Shutdown also has to cope with a plugin whose boot set up no capability.
  plugin->onShutdown(*kernel);
}

TEST_F(PluginTest, WithoutAStorageServiceTheStoreLivesInThePrivateTemporaryDirectory) {
  auto manager = boot();
  ASSERT_TRUE(manager);
  const auto expected = kivo::platform::paths::temporaryDirectory() / "Kivo" / "ConversationStore";
  EXPECT_EQ(manager->dataDirectory(), expected);
  EXPECT_NE(expected, fs::path("/tmp/Kivo/ConversationStore"));
  // The state file is written only after the coalescing delay, so the clock is moved on by exactly
  // that much before looking for it.
  main.advance(ConversationManagerPlugin::stateWriteCoalescing);
  EXPECT_TRUE(fs::exists(expected / "state.json"));
}

TEST_F(PluginTest, TheSettingsPageIsContributedOverTheOneModelAndRemovedAtShutdown) {
  useStorage();
  auto settings = std::make_shared<kivo::provider_setting_view::DefaultSettingViewProviding>();
  kernel->registerProvider<kivo::provider_setting_view::SettingViewProviding>(settings);
  boot();
  main.runUntilIdle();
  const auto entries = settings->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, std::string(ConversationManagerPlugin::pluginID) + ".settings");
  EXPECT_EQ(entries[0].title, "Conversations");
  EXPECT_EQ(entries[0].systemImage, "bubble.left.and.bubble.right");
  EXPECT_EQ(entries[0].order, 7);
  const auto page = entries[0].makeDetailView();
  const auto* view = page.as<kivo::plugin_conversation_manager::ConversationStoreSettingsView>();
  ASSERT_TRUE(view);
  // This compares pointers, not contents, and has to run before the shutdown, after which
  // viewModel() is empty.
  EXPECT_EQ(view->viewModel, plugin->viewModel()) << "every showing shares the plugin's model";
  plugin->onShutdown(*kernel);
  EXPECT_TRUE(settings->entries().empty());
}

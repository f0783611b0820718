// The plugin: replacing the in-memory default over a store in the plugin's folder, keeping the
// default when the store cannot be opened, and waiting for queued writes at shutdown.
#include <gtest/gtest.h>

#include <fstream>

#include "KernelCore/KernelCoreContainer.hpp"
#include "MessageStoreTests/LegacyMessageDatabase.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "PluginMessageManager/MessageManager.hpp"
#include "PluginMessageManager/MessageManagerPlugin.hpp"
#include "PluginMessageManager/MessageStore.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_message_manager::MessageManager;
using kivo::plugin_message_manager::MessageManagerPlugin;
using kivo::plugin_message_manager::MessageStore;
using kivo::provider_conversation::ConversationEvent;
using kivo::provider_conversation::ConversationManaging;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_storage::StorageProviding;
using namespace kivo::provider_message;
namespace fs = std::filesystem;

namespace {

// A storage service whose folders lie below a path that cannot be a directory.
class UnusableStorage final : public StorageProviding {
 public:
  explicit UnusableStorage(fs::path file) : file_(std::move(file)) {}
  fs::path dataRootDirectory() const override { return file_; }
  fs::path directory(const std::string& name) override { return file_ / name; }
  fs::path coreDirectory() override { return file_ / "Core"; }

 private:
  fs::path file_;
};

class MessagePluginTest : public ::testing::Test {
 protected:
  kivo::platform::async::ScopedMainActor main;
  fs::path root = kivo::test::makeTempDirectory("data-root");
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<DefaultMessageManager> fallback = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<MessageManagerPlugin> plugin = std::make_shared<MessageManagerPlugin>();

  void SetUp() override { kernel->registerProvider<MessageManaging>(fallback); }
  void TearDown() override { main.runUntilIdle(); }
  std::shared_ptr<MessageManaging> boot() {
    kernel->start({plugin});
    return kernel->resolveProvider<MessageManaging>();
  }
};

// A previous version's database under `legacyRoot` ("Core/Kivo.db") with one user message "old".
void writeLegacyDatabase(const fs::path& legacyRoot, const UUID& conversationID) {
  namespace persistence = kivo::platform::persistence;
  fs::create_directories(legacyRoot / "Core");
  const UUID id = UUID::random();
  auto db = persistence::Connection::open(legacyRoot / "Core" / "Kivo.db", {persistence::OpenMode::readWriteCreate,
                                                                            std::chrono::milliseconds(1000), false});
  kivo::test::createLegacyMessageTables(db);
  auto insert = db.prepare(
      "INSERT INTO ZCHATMESSAGEENTITY (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, ZCONTENT, ZTIMESTAMP, ZISERROR)"
      " VALUES (1, 1, ?, ?, 'user', 'old', 10, 0)");
  insert.bindAll({persistence::Blob(id.bytes().begin(), id.bytes().end()),
                  persistence::Blob(conversationID.bytes().begin(), conversationID.bytes().end())});
  insert.run();
}

Message prompt() {
  return Message{.id = UUID::random(),
                 .conversationID = UUID::random(),
                 .role = MessageRole::user,
                 .content = "hi",
                 .createdAt = Date::now()};
}

}  // namespace

TEST_F(MessagePluginTest, DescribesItself) {
  EXPECT_EQ(plugin->id(), "com.vorlane.kivo.plugin.message-store");
  EXPECT_EQ(plugin->order(), 8);
  EXPECT_EQ(plugin->legacyDataDirectoryNames(), std::vector<std::string>{"MessageManagerPlugin"});
  const auto metadata = plugin->metadata();
  EXPECT_EQ(metadata.name, "Message Manager");
  EXPECT_EQ(metadata.version, "1.0.0");
  EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::chat);
  EXPECT_EQ(metadata.policy, kivo::kernel_core::PluginEnablePolicy::required);
  EXPECT_TRUE(plugin->dependencies().empty());
}

TEST_F(MessagePluginTest, BootReplacesTheDefaultAndShutdownLeavesQueuedMessagesInTheFile) {
  kernel->registerProvider<StorageProviding>(std::make_shared<kivo::provider_storage::DefaultStorageProvider>(root));
  plugin->onShutdown(*kernel);  // before any boot: returns at once

  const auto service = boot();
  ASSERT_TRUE(plugin->messageManager());
  EXPECT_EQ(service, std::static_pointer_cast<MessageManaging>(plugin->messageManager()));
  const fs::path directory = root / MessageManagerPlugin::pluginID;
  EXPECT_EQ(plugin->messageManager()->dataDirectory(), directory);
  EXPECT_TRUE(fs::exists(directory / "messages.sqlite"));

  const Message message = prompt();
  service->insertMessage(message, message.conversationID);
  plugin->onShutdown(*kernel);
  EXPECT_EQ(MessageStore(directory).messageCount(message.conversationID), 1);
}

TEST_F(MessagePluginTest, WithoutStorageTheStoreLiesInThePrivateTemporaryDirectory) {
  boot();
  ASSERT_TRUE(plugin->messageManager());
  const fs::path expected = kivo::platform::paths::temporaryDirectory() / "Kivo" / "MessageManager";
  EXPECT_EQ(plugin->messageManager()->dataDirectory(), expected);
  EXPECT_TRUE(fs::exists(expected / "messages.sqlite"));
}

TEST_F(MessagePluginTest, AStoreThatCannotOpenKeepsTheInMemoryDefault) {
  const fs::path file = root / "not-a-folder";
  std::ofstream(file) << "x";
  kernel->registerProvider<StorageProviding>(std::make_shared<UnusableStorage>(file));

  EXPECT_EQ(boot(), std::static_pointer_cast<MessageManaging>(fallback));
  EXPECT_EQ(plugin->messageManager(), nullptr);
  plugin->onShutdown(*kernel);
}

TEST_F(MessagePluginTest, AMessageMarksItsConversationActiveInTheConversationManagerOfTheMoment) {
  const auto atBoot = std::make_shared<DefaultConversationManager>();
  const auto later = std::make_shared<DefaultConversationManager>();
  std::vector<std::pair<const ConversationManaging*, UUID>> marked;
  std::vector<std::shared_ptr<kivo::provider_conversation::ConversationObserverHandle>> observers;
  for (const auto& manager : {atBoot, later}) {
    observers.push_back(
        manager->addConversationObserver([&marked, manager = manager.get()](const ConversationEvent& e) {
          if (e.kind == ConversationEvent::Kind::markedActive) marked.emplace_back(manager, *e.conversationID);
        }));
  }
  kernel->registerProvider<ConversationManaging>(atBoot);
  const auto service = boot();

  struct Case {
    const char* name;
    std::shared_ptr<DefaultConversationManager> registered;  // none: the kernel has no manager
    std::shared_ptr<DefaultConversationManager> expected;
  };
  for (const auto& c : {Case{"a manager registered after the boot", later, later},
                        Case{"no manager: the one seen at boot", nullptr, atBoot}}) {
    SCOPED_TRACE(c.name);
    kernel->unregisterProvider<ConversationManaging>();
    if (c.registered) kernel->registerProvider<ConversationManaging>(c.registered);
    marked.clear();
    Message message = prompt();
    message.conversationID = c.expected->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    service->insertMessage(message, message.conversationID);
    EXPECT_EQ(marked,
              (std::vector<std::pair<const ConversationManaging*, UUID>>{{c.expected.get(), message.conversationID}}));
  }
  plugin->onShutdown(*kernel);
}

TEST_F(MessagePluginTest, BootStartsTheImportOfThePreviousVersionsMessagesBesideTheDataRoot) {
  const fs::path dataRoot = root / "db_production_v5";
  const UUID conversationID = UUID::random();
  writeLegacyDatabase(root / "db_production_v4", conversationID);
  kernel->registerProvider<StorageProviding>(
      std::make_shared<kivo::provider_storage::DefaultStorageProvider>(dataRoot));

  const auto service = boot();
  main.runUntilIdle();
  const fs::path directory = dataRoot / MessageManagerPlugin::pluginID;
  EXPECT_TRUE(fs::exists(directory / "migration_state.json"));
  ASSERT_EQ(service->messages(conversationID).size(), 1u);
  EXPECT_EQ(service->messages(conversationID)[0].content, "old");
}

TEST_F(MessagePluginTest, WithoutStorageNothingBesideTheTemporaryFallbackIsImported) {
  // Where the fallback's parent would make a previous version's data root.
  const fs::path planted = kivo::platform::paths::temporaryDirectory() / "Kivo" / "db_production_v4";
  const UUID conversationID = UUID::random();
  writeLegacyDatabase(planted, conversationID);
  const auto service = boot();
  main.runUntilIdle();
  fs::remove_all(planted);
  EXPECT_TRUE(service->messages(conversationID).empty());
}

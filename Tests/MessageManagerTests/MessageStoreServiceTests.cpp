// The message store in service: booted the way the server boots it (the storage plugin over a
// private home, the in-memory defaults first), across restarts of that home.
#include <gtest/gtest.h>

#include <fstream>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "PlatformPathsTests/ScopedEnvironment.hpp"
#include "PluginMessageManager/MessageManager.hpp"
#include "PluginMessageManager/MessageManagerPlugin.hpp"
#include "PluginStorage/StorageSuperPlugin.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "Support/TestEnvironment.hpp"

using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_message_manager::MessageManager;
using kivo::plugin_message_manager::MessageManagerPlugin;
using namespace kivo::provider_message;
namespace fs = std::filesystem;

namespace {

// One run of the server's kernel over the home: the defaults, then the storage and message-store
// plugins booted and, at the end, stopped as the server's wind-down stops them.
struct ServerRun {
  explicit ServerRun(kivo::platform::async::ScopedMainActor& main) : main(main) {
    kernel->registerProvider<MessageManaging>(fallback);
    kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(
        std::make_shared<kivo::provider_conversation::DefaultConversationManager>());
    auto storage = kivo::plugin_storage::StorageSuperPlugin::makeIfAvailable();
    kernel->start({storage, std::make_shared<MessageManagerPlugin>()});
    main.runUntilIdle();
  }
  ~ServerRun() {
    auto stopping = kivo::platform::async::spawn(kernel->stopPluginsAsync(std::nullopt));
    main.runUntilIdle();
  }
  std::shared_ptr<MessageManaging> messages() const { return kernel->resolveProvider<MessageManaging>(); }
  bool isPersistent() const { return std::dynamic_pointer_cast<MessageManager>(messages()) != nullptr; }

  kivo::platform::async::ScopedMainActor& main;
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<DefaultMessageManager> fallback = std::make_shared<DefaultMessageManager>();
};

class MessageStoreServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.set("HOME", home.string());
    environment.set("XDG_DATA_HOME", (home / ".local" / "share").string());
  }

  // Where the server keeps the message store under this home.
  fs::path storeDirectory() const {
    return kivo::plugin_storage::StoragePathResolver::resolveDataRootDirectory(kivo::provider_storage::mainBundle(),
                                                                               "com.vorlane.kivo", 1) /
           MessageManagerPlugin::pluginID;
  }
  std::vector<std::string> movedAside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(storeDirectory())) {
      const auto name = entry.path().filename().string();
      if (name.find(".corrupt-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  kivo::platform::async::ScopedMainActor main;
  fs::path home = kivo::test::makeTempDirectory("home");
  kivo::platform::paths::test::ScopedEnvironment environment;
  UUID conversation = UUID::random();
};

Message userMessage(const UUID& conversation, std::string content) {
  return Message{.id = UUID::random(),
                 .conversationID = conversation,
                 .role = MessageRole::user,
                 .content = std::move(content),
                 .createdAt = Date::now()};
}

std::vector<std::string> contents(const std::vector<Message>& messages) {
  std::vector<std::string> result;
  for (const auto& message : messages) result.push_back(message.content);
  return result;
}

}  // namespace

TEST_F(MessageStoreServiceTest, MessagesWrittenInOneRunAreListedByTheNext) {
  {
    ServerRun run(main);
    ASSERT_TRUE(run.isPersistent());
    run.messages()->insertMessage(userMessage(conversation, "first"), conversation);
    run.messages()->insertMessage(userMessage(conversation, "second"), conversation);
  }  // stopped with the writes still queued: the stop drains them
  EXPECT_TRUE(fs::exists(storeDirectory() / "messages.sqlite"));
  ServerRun next(main);
  ASSERT_TRUE(next.isPersistent());
  EXPECT_EQ(contents(next.messages()->messages(conversation)), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(next.messages()->messageCount(conversation), 2);  // read from the file, nothing pending
}

TEST_F(MessageStoreServiceTest, ACorruptStoreIsMovedAsideOnceAndRebuilt) {
  fs::create_directories(storeDirectory());
  std::ofstream(storeDirectory() / "messages.sqlite") << std::string(4096, 'x');
  std::ofstream(storeDirectory() / "messages.sqlite-wal") << "wal";
  {
    ServerRun run(main);
    ASSERT_TRUE(run.isPersistent());
    EXPECT_EQ(movedAside().size(), 2u);
    run.messages()->insertMessage(userMessage(conversation, "after the rebuild"), conversation);
  }
  ServerRun next(main);
  EXPECT_EQ(movedAside().size(), 2u);  // the rebuilt file is kept
  EXPECT_EQ(contents(next.messages()->messages(conversation)), std::vector<std::string>{"after the rebuild"});
}

TEST_F(MessageStoreServiceTest, ALockedStoreIsReportedAndLeftAlone) {
  {
    ServerRun run(main);
    run.messages()->insertMessage(userMessage(conversation, "kept"), conversation);
  }
  std::vector<std::string> lines;
  {
    // Another process holds the file for the whole boot.
    auto holder = kivo::platform::persistence::Connection::open(storeDirectory() / "messages.sqlite");
    holder.execute("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM ZMESSAGEMODEL WHERE 0;");
    auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& r) { lines.push_back(r.text); });
    ServerRun locked(main);
    EXPECT_EQ(locked.messages(), std::static_pointer_cast<MessageManaging>(locked.fallback));
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("MessageStore 初始化失败，保留默认内存实现") != std::string::npos;
  }));
  EXPECT_TRUE(movedAside().empty());
  ServerRun next(main);
  EXPECT_EQ(contents(next.messages()->messages(conversation)), std::vector<std::string>{"kept"});
}

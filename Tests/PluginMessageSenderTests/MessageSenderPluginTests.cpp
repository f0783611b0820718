// The message sender plugin in a kernel: boot wiring, the pending-queue file (written atomically on
// every change and at shutdown, deleted when empty, restored at boot, moved aside when it cannot be
// read) and the boot without the pipeline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginMessageSender/MessageSenderPlugin.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageSender/MessageEditing.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"
#include "ProviderMessageSenderTests/ScriptedAgentLoop.hpp"
#include "Support/TestEnvironment.hpp"

using namespace sender_test;
using kivo::kernel_core::KernelCoreContainer;
using kivo::plugin_message_sender::MessageSenderPlugin;
using kivo::plugin_message_sender::PendingQueueStore;
using kivo::provider_conversation::ConversationManaging;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::MessageManaging;
using kivo::provider_message_sender::MessageEditingProviding;
using kivo::provider_message_sender::MessageSendingProviding;
using kivo::provider_message_sender::PendingChatMessage;
namespace fs = std::filesystem;

namespace {

// Collects the log records of the plugin's subsystem while it is in scope. The token is declared
// last, so the callback is registered after the mutex and the vector exist, and the token is
// destroyed before them. Create it before the action whose logs are wanted.
struct LogCapture {
  std::mutex mutex;
  std::vector<kivo::platform::log::Record> records;
  kivo::platform::log::SinkToken token =
      kivo::platform::log::addSink([this](const kivo::platform::log::Record& record) {
        std::lock_guard lock(mutex);
        if (record.subsystem == "com.vorlane.kivo.plugin.message-sender") records.push_back(record);
      });
  // Returns copies of one category's texts in the order logged, taken under the lock because the
  // sink may add records meanwhile.
  std::vector<std::string> lines(const std::string& category) {
    std::lock_guard lock(mutex);
    std::vector<std::string> texts;
    for (const auto& record : records) {
      if (record.category == category) texts.push_back(record.text);
    }
    return texts;
  }
};

// Binary mode keeps the bytes as they are for exact comparisons. A file that cannot be opened
// yields an empty string, not an error.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Finds the siblings whose name is the file's name followed by ".corrupt-" and some suffix. The
// parent folder must exist, or the iterator throws.
std::vector<fs::path> movedAside(const fs::path& file) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".corrupt-"))
      found.push_back(entry.path());
  }
  return found;
}

// Holds a kernel with the three managers registered and a plugin that is not booted yet, so a test
// can prepare the file or remove a provider before calling boot.
class MessageSenderPluginTest : public ::testing::Test {
 protected:
  MessageSenderPluginTest() {
    kernel->registerProvider<ConversationManaging>(conversations);
    kernel->registerProvider<MessageManaging>(messages);
    kernel->registerProvider<AgentLoopProviding>(loop);
  }

  // The store is set before boot because the file is read then. It also keeps the tests away from
  // the user's real queue file.
  std::shared_ptr<MessageSenderPlugin> makePlugin() {
    auto plugin = std::make_shared<MessageSenderPlugin>();
    plugin->setPendingQueueStore(PendingQueueStore(file));
    return plugin;
  }
  void boot() { kernel->start({plugin}); }
  std::shared_ptr<MessageSendingProviding> sender() { return kernel->resolveProvider<MessageSendingProviding>(); }
  UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  // Drains the executor, so the message has been sent or queued when this returns. In an idle
  // conversation it starts a turn; while a turn runs it joins the queue.
  void send(const std::string& text, const UUID& conversation) {
    kivo::platform::async::spawn(sender()->sendMessage(text, conversation));
    main.runUntilIdle();
  }
  // The message texts in file order. Parsing throws when the file is missing, so use it only where
  // one is expected.
  std::vector<std::string> fileContents() {
    std::vector<std::string> texts;
    for (const auto& element : kivo::platform::json::parse(contents(file))) texts.push_back(element.at("content"));
    return texts;
  }

  // Declared first and so destroyed last: the executor outlives the kernel, the managers and the
  // plugin.
  kivo::platform::async::ScopedMainActor main;
  // Only the temporary folder exists at first. The MessageSender folder is just part of the path,
  // so the store has to create it on its first save.
  fs::path file = kivo::test::makeTempDirectory("queues") / "MessageSender" / "pending-queues.json";
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<ScriptedAgentLoop> loop = std::make_shared<ScriptedAgentLoop>(*messages);
  // Built from file, so it has to be declared after it.
  std::shared_ptr<MessageSenderPlugin> plugin = makePlugin();
};

}  // namespace

TEST_F(MessageSenderPluginTest, DescribesItself) {
  const auto metadata = plugin->metadata();
  EXPECT_EQ(plugin->id(), "com.vorlane.kivo.plugin.message-sender");
  EXPECT_EQ(plugin->order(), 9);
  // No plugin is named as a dependency; the needed managers are looked up in the kernel at boot.
  EXPECT_TRUE(plugin->dependencies().empty());
  EXPECT_EQ(metadata.name, "Message Sender");
  EXPECT_EQ(metadata.description, "");
  EXPECT_EQ(metadata.version, "1.0.0");
  EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::chat);
  EXPECT_EQ(metadata.stage, kivo::kernel_core::PluginStage::stable);
  EXPECT_EQ(metadata.policy, kivo::kernel_core::PluginEnablePolicy::required);
}

TEST_F(MessageSenderPluginTest, TheFileMirrorsEveryQueueChangeAndIsDeletedWhenTheLastQueueEmpties) {
  boot();
  ASSERT_NE(sender(), nullptr);
  ASSERT_NE(kernel->resolveProvider<MessageEditingProviding>(), nullptr);
  const UUID conversation = newConversation();
  send("first", conversation);
  // The first message starts a turn at once, so nothing is waiting and no file is written.
  EXPECT_FALSE(fs::exists(file));

  send("second", conversation);
  EXPECT_EQ(fileContents(), std::vector<std::string>{"second"});
  send("third", conversation);
  EXPECT_EQ(fileContents(), (std::vector<std::string>{"second", "third"}));
  // The mask compares all permission bits, so access for the group or others would fail the check
  // as well as a missing owner bit.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The agent loop's events reach the sender through the plugin: each ended turn sends one message.
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(fileContents(), std::vector<std::string>{"third"});
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_FALSE(fs::exists(file));
  // The three sent messages: "first" directly, the other two from the queue as turns ended.
  EXPECT_EQ(messages->messageCount(conversation), 3);

  // A deleted conversation's queue leaves the file with it.
  send("fourth", conversation);
  // The turn started by "third" has not been completed, so both new messages wait in the queue.
  send("fifth", conversation);
  ASSERT_TRUE(fs::exists(file));
  conversations->deleteConversation(conversation);
  main.runUntilIdle();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(MessageSenderPluginTest, QueuesSurviveARestartInConversationOrderAndWaitForTheirTurn) {
  boot();
  // Fixed ids give a known text order, 0A before B1. The loop below queues for the high one first,
  // so a file with the low one first shows that conversations are sorted, not kept in order of
  // arrival.
  const UUID low = *UUID::parse("0A000000-0000-4000-8000-000000000000");
  const UUID high = *UUID::parse("B1000000-0000-4000-8000-000000000000");
  for (const UUID& id : {high, low}) {
    conversations->selectConversation(id);
    // With a turn already running, the messages committed next are queued instead of sent.
    loop->begin(id);
    sender()->commitMessage(id == low ? "low 1" : "high 1", id);
    sender()->commitMessage(id == low ? "low 2" : "high 2", id);
  }
  main.runUntilIdle();
  // Counted just before the stop to show that the plugin takes away exactly its own observer. The
  // cast keeps the subtraction below signed.
  const int observersBefore = static_cast<int>(loop->observerCount());
  kernel->stop();
  EXPECT_EQ(static_cast<int>(loop->observerCount()), observersBefore - 1);
  EXPECT_EQ(fileContents(), (std::vector<std::string>{"low 1", "low 2", "high 1", "high 2"}));
  const std::string saved = contents(file);

  // The next run restores them without writing the file and without sending anything.
  kernel = std::make_shared<KernelCoreContainer>();
  // The managers and the loop carry over and only the kernel and the plugin are new, so the queues
  // can only come back from the file.
  kernel->registerProvider<ConversationManaging>(conversations);
  kernel->registerProvider<MessageManaging>(messages);
  kernel->registerProvider<AgentLoopProviding>(loop);
  plugin = makePlugin();
  boot();
  // Compares the whole file, so the restore must leave its content as it was, byte for byte.
  EXPECT_EQ(contents(file), saved);
  ASSERT_EQ(sender()->pendingMessages(low).size(), 2u);
  EXPECT_EQ(sender()->pendingMessages(high).at(1).content, "high 2");
  EXPECT_EQ(messages->messageCount(low), 0);

  // The next end of a turn of the conversation sends the first restored message.
  loop->complete(low);
  // The turn begun before the restart is still open in the shared loop, so completing it is what
  // releases the first message.
  main.runUntilIdle();
  EXPECT_EQ(messages->messages(low).at(0).content, "low 1");
  EXPECT_EQ(sender()->pendingMessages(low).size(), 1u);
  EXPECT_EQ(fileContents(), (std::vector<std::string>{"low 2", "high 1", "high 2"}));
}

TEST_F(MessageSenderPluginTest, AFileWithOneBadElementRestoresNothingAndIsMovedAsideNotOverwritten) {
  const UUID conversation = newConversation();
  const PendingChatMessage good{.id = UUID::random(), .conversationID = conversation, .content = "good"};
  auto document = kivo::platform::json::parse(R"([])");
  // Two copies of a valid message go in, then the second loses a field that loading requires. The
  // first stays valid, which shows that one bad element discards the whole file.
  document.push_back(good);
  document.push_back(good);
  document[1].erase("collapsedBlocks");
  document[1]["content"] = "missing its blocks";
  // The file is written here without the store, so its folder has to be created by hand.
  fs::create_directories(file.parent_path());
  const std::string original = kivo::platform::json::dump(document);
  std::ofstream(file) << original;
  // Set up before boot because the failed load is logged during it.
  LogCapture log;

  boot();
  EXPECT_TRUE(sender()->pendingMessages(conversation).empty());
  EXPECT_FALSE(fs::exists(file));
  const auto aside = movedAside(file);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(contents(aside[0]), original);
  EXPECT_EQ(log.lines("PendingQueue").size(), 1u);

  // The next change starts a new file beside the old one.
  send("first", conversation);
  send("second", conversation);
  EXPECT_EQ(fileContents(), std::vector<std::string>{"second"});
  // The new queue file leaves the one moved aside as it was, so its messages can still be
  // recovered by hand.
  EXPECT_EQ(contents(aside[0]), original);
}

TEST_F(MessageSenderPluginTest, AnElementWithoutAttachmentMetadataIsRestoredWithNone) {
  const UUID conversation = newConversation();
  const PendingChatMessage plain{.id = UUID::random(), .conversationID = conversation, .content = "plain"};
  // Its metadata is present, while the plain message has none at all. The two must stay distinct
  // after a save and a load.
  const PendingChatMessage prepared{
      .id = UUID::random(),
      .conversationID = conversation,
      .content = "prepared",
      .attachmentMetadata = std::map<std::string, std::string>{{"imageAttachments", "[]"}}};
  // Written through a separate store before boot, so the plugin finds the file as if an earlier
  // run had left it.
  PendingQueueStore(file).save({plain, prepared});
  boot();
  EXPECT_EQ(sender()->pendingMessages(conversation), (std::vector{plain, prepared}));
}

TEST_F(MessageSenderPluginTest, WithoutTheAgentLoopNothingIsBuiltAndTheFileStaysUntouched) {
  // One missing provider of the three is enough to stop the wiring, and the log line then lists
  // all three names, not just the missing one.
  kernel->unregisterProvider<AgentLoopProviding>();
  PendingQueueStore(file).save({{.id = UUID::random(), .conversationID = UUID::random(), .content = "kept"}});
  const std::string before = contents(file);
  LogCapture log;

  boot();
  EXPECT_EQ(sender(), nullptr);
  EXPECT_EQ(kernel->resolveProvider<MessageEditingProviding>(), nullptr);
  EXPECT_EQ(plugin->pendingQueuePersistence(), nullptr);
  EXPECT_EQ(plugin->agentLoopObserver(), nullptr);
  const auto lines = log.lines("MessageSender");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(MessageSenderPlugin::t()));
  EXPECT_TRUE(
      lines[0].ends_with("Failed to resolve ConversationManaging, MessageManaging, AgentLoopProviding from kernel"));
  // Stopping must not save either: with no sender there is no queue, and an empty one would delete
  // the file that holds "kept".
  kernel->stop();
  EXPECT_EQ(contents(file), before);
}

TEST_F(MessageSenderPluginTest, ASenderAlreadyRegisteredIsReplaced) {
  auto earlier = std::make_shared<MessageSenderPlugin>();
  earlier->setPendingQueueStore(PendingQueueStore(file));
  // Boots directly against the kernel, outside its start, so a sender is registered before the
  // real boot begins.
  earlier->onBoot(*kernel);
  // Holding the first sender keeps it alive, so the new one cannot get the same address and the
  // comparison stays meaningful.
  const auto first = sender();
  boot();
  EXPECT_NE(sender(), first);
  EXPECT_NE(sender(), nullptr);
}

TEST_F(MessageSenderPluginTest, AFailedSaveIsLoggedAndTheQueueStaysInMemory) {
  fs::create_directories(file.parent_path().parent_path());
  // A regular file takes the folder's name, so the folder cannot be created and each save fails.
  std::ofstream(file.parent_path()) << "a file where the folder should be";
  LogCapture log;
  boot();
  const UUID conversation = newConversation();
  send("first", conversation);
  send("second", conversation);
  // The failed write does not undo the queueing: "second" still waits for its turn. Only its
  // queueing triggered a save that failed, hence the single log line.
  EXPECT_EQ(sender()->pendingMessages(conversation).size(), 1u);
  const auto lines = log.lines("PendingQueue");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("待发队列落盘失败: "));
}

TEST(PendingQueueStore, AnUnreadableFileIsMovedAsideAndAnEmptyOneIsNot) {
  const fs::path file = kivo::test::makeTempDirectory("store") / "pending-queues.json";
  // Covers text that does not parse, an object where an array is expected, an element with a bad
  // id, and a valid empty array. Only the last counts as readable.
  for (const std::string text : {"not json", R"({"id":"x"})", R"([{"id":"not a uuid"}])", "[]"}) {
    SCOPED_TRACE(text);
    // Clears what the previous round left behind, so the number of files moved aside belongs to
    // this text alone.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) fs::remove(entry.path());
    std::ofstream(file) << text;
    EXPECT_TRUE(PendingQueueStore(file).load().empty());
    const auto aside = movedAside(file);
    if (text == "[]") {
      // An empty array is a valid file without messages, so loading leaves it where it is.
      EXPECT_TRUE(aside.empty());
      EXPECT_TRUE(fs::exists(file));
    } else {
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(contents(aside[0]), text);
      EXPECT_FALSE(fs::exists(file));
    }
  }
  fs::remove(file);
  EXPECT_TRUE(PendingQueueStore(file).load().empty());  // no file: nothing, quietly
  EXPECT_TRUE(movedAside(file).empty());
}

TEST(PendingQueueStoreLocation, LivesInTheUsersDataDirectoryOutsideThePluginFolders) {
  const auto data = kivo::test::makeTempDirectory("data");
  const char* previous = std::getenv("XDG_DATA_HOME");
  // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
  // variable changes.
  const std::string saved = previous ? previous : "";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  EXPECT_EQ(PendingQueueStore().fileURL, data / "com.vorlane.Kivo" / "MessageSender" / "pending-queues.json");
  // A plugin that was given no store falls back to the same default location.
  EXPECT_EQ(MessageSenderPlugin().pendingQueueStore().fileURL, PendingQueueStore::defaultFileURL());
  // Puts the environment back for the tests that follow, and removes the variable if it was unset
  // before instead of leaving it empty.
  previous ? ::setenv("XDG_DATA_HOME", saved.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

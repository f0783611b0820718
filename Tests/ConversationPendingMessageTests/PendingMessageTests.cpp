// The pending-message list: a message sent while a turn runs waits in the sender's queue, shows in
// the list of the selected conversation and is sent after the turn; the list follows the selection
// and cancels only through the sender.
#include <gtest/gtest.h>

#include <algorithm>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginConversationPendingMessage/ConversationPendingMessagePlugin.hpp"
#include "PluginConversationPendingMessage/PendingMessageCapabilityAdapters.hpp"
#include "PluginMessageSender/AgentLoopObserver.hpp"
#include "PluginMessageSender/MessageSender.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageSenderTests/ScriptedAgentLoop.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

using namespace sender_test;
using namespace kivo::plugin_conversation_pending_message;
using kivo::kernel_core::KernelCoreContainer;
using kivo::plugin_message_sender::MessageSender;
using kivo::provider_chat_section::ChatSectionProviding;
using kivo::provider_chat_section::DefaultChatSectionProviding;
using kivo::provider_conversation::ConversationManaging;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message_sender::MessageSendingProviding;
using kivo::provider_message_sender::PendingChatMessage;

namespace {

// Builds the real conversation manager, message manager and sender around a scripted agent loop,
// then lets each test boot the plugin against them. A text passed to send() either begins a turn
// or joins the sender's queue; the turn stays open until the test calls loop->complete(), which
// lets the next queued text go out. shown() reads the plugin's side of this and written() the
// message manager's, so a waiting message appears in the first and not yet in the second. Members
// are built in declaration order, and the later ones take the earlier ones as arguments.
class PendingListTest : public ::testing::Test {
 protected:
  // The providers must be in the kernel before start(), because the plugin resolves them from it
  // when it boots.
  PendingListTest() {
    kernel.registerProvider<ChatSectionProviding>(chatSection);
    kernel.registerProvider<MessageSendingProviding>(sender);
    kernel.registerProvider<ConversationManaging>(conversations);
    sectionEvents = chatSection->observe([this](const auto&) { ++sectionChanges; });
  }

  // Kept out of the constructor so that a test can queue messages before the plugin exists for the
  // kernel, or boot the plugin against a different kernel.
  void start() {
    plugin.onBoot(kernel);
    plugin.onReady(kernel);
  }
  UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  // Returns once the executor has nothing left to run, not once the turn is over. The first text
  // for an idle conversation therefore leaves it running, and the next one sent there is queued.
  void send(const std::string& text, const UUID& conversation) {
    kivo::platform::async::spawn(sender->sendMessage(text, conversation));
    main.runUntilIdle();
  }
  // Dereferences the plugin's view model, so it may be called only between start() and
  // onShutdown(), after which viewModel() is null.
  std::vector<std::string> shown() const {
    std::vector<std::string> texts;
    for (const auto& row : pendingMessageRows(*plugin.viewModel())) texts.push_back(row.text);
    return texts;
  }
  std::vector<std::string> written(const UUID& conversation) {
    std::vector<std::string> texts;
    for (const auto& message : messages->messages(conversation)) texts.push_back(message.content);
    return texts;
  }
  bool listItemRegistered() {
    // Held in a local so that begin() and end() belong to the same container.
    const auto items = chatSection->items();
    return std::any_of(items.begin(), items.end(),
                       [](const auto& item) { return item.id == ConversationPendingMessagePlugin::listItemID(); });
  }

  // Declared first, so it is in place before any member below is built and is destroyed after all
  // of them.
  kivo::platform::async::ScopedMainActor main;
  KernelCoreContainer kernel;
  std::shared_ptr<DefaultChatSectionProviding> chatSection = std::make_shared<DefaultChatSectionProviding>();
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  // Takes the message manager by reference, so messages has to be declared above it and outlive
  // it.
  std::shared_ptr<ScriptedAgentLoop> loop = std::make_shared<ScriptedAgentLoop>(*messages);
  std::shared_ptr<MessageSender> sender = MessageSender::make(conversations, messages, loop);
  kivo::plugin_message_sender::AgentLoopObserver forwarding{*loop, sender};
  ConversationPendingMessagePlugin plugin;
  std::shared_ptr<kivo::platform::observation::ObservationHandle> sectionEvents;
  int sectionChanges = 0;
};

}  // namespace

TEST_F(PendingListTest, MessagesSentDuringATurnWaitShowAndAreSentAfterItInOrder) {
  start();
  const auto conversation = newConversation();
  conversations->selectConversation(conversation);
  main.runUntilIdle();

  // No turn is running yet, so this text starts one instead of waiting; the three that follow find
  // the conversation busy.
  send("first", conversation);
  ASSERT_EQ(loop->state(conversation), AgentLoopState::running);
  send("second", conversation);
  send("third", conversation);
  send("fourth", conversation);
  EXPECT_EQ(shown(), (std::vector<std::string>{"second", "third", "fourth"}));
  EXPECT_EQ(written(conversation), std::vector<std::string>{"first"});

  // Cancelling through the list asks the sender; the list follows the sender's announcement.
  const auto third = plugin.viewModel()->pendingMessages().at(1).id;
  // Index 1 of the queue second, third, fourth is "third". No executor run follows, so the list
  // must have caught up by the time cancel() returns.
  plugin.viewModel()->cancel(third);
  EXPECT_EQ(shown(), (std::vector<std::string>{"second", "fourth"}));
  EXPECT_EQ(sender->pendingMessages(conversation).size(), 2u);

  // Ending the turn of "first" releases one message, not the whole queue: "second" is written and
  // starts its own turn, while "fourth" goes on waiting.
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(written(conversation), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(shown(), std::vector<std::string>{"fourth"});
  // Ends the turn of "second". The cancelled "third" is skipped, so "fourth" is the next text
  // written and the queue is empty.
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(written(conversation), (std::vector<std::string>{"first", "second", "fourth"}));
  EXPECT_TRUE(shown().empty());
}

TEST_F(PendingListTest, TheListFollowsTheSelection) {
  const auto shownConversation = newConversation();
  const auto other = newConversation();
  // Starts a turn in the other conversation so that the next text is queued there, all before the
  // plugin is booted.
  send("busy", other);
  send("other queued", other);
  // Makes the plugin start without a selection, whatever creating and sending left selected.
  conversations->deselectConversation();
  start();
  EXPECT_EQ(plugin.viewModel()->selectedConversationID(), std::nullopt);
  EXPECT_TRUE(shown().empty());

  // This message was queued before the plugin could observe anything, so the list has to read the
  // sender's present queue on selection and can't rely on change events alone.
  conversations->selectConversation(other);
  EXPECT_EQ(shown(), std::vector<std::string>{"other queued"});
  conversations->selectConversation(shownConversation);
  EXPECT_TRUE(shown().empty());

  // A queue change of another conversation leaves the list as it is.
  conversations->selectConversation(other);
  send("more", shownConversation);
  // "more" has just opened a turn in this conversation, so this text joins its queue.
  send("shown queued", shownConversation);
  // Selects the other conversation again, so the check below holds even if sending had moved the
  // selection.
  conversations->selectConversation(other);
  EXPECT_EQ(shown(), std::vector<std::string>{"other queued"});
  // Removes through the sender directly, which changes the queue of a conversation that isn't
  // selected; the list must still hold the other one's message.
  sender->removePendingMessage(sender->pendingMessages(shownConversation).front().id, shownConversation);
  EXPECT_TRUE(sender->pendingMessages(shownConversation).empty());
  EXPECT_EQ(shown(), std::vector<std::string>{"other queued"});
  conversations->deselectConversation();
  EXPECT_EQ(plugin.viewModel()->selectedConversationID(), std::nullopt);
  EXPECT_TRUE(shown().empty());

  // Without a selection a cancel asks nothing.
  plugin.viewModel()->cancel(sender->pendingMessages(other).front().id);
  // The id passed to cancel() was that of a message really waiting, so the unchanged count shows
  // that the missing selection stopped the request.
  EXPECT_EQ(sender->pendingMessages(other).size(), 1u);
}

TEST_F(PendingListTest, RowsAreNumberedOnlyWhenSeveralWaitAndCountAttachments) {
  start();
  auto& viewModel = *plugin.viewModel();
  // The view model is fed by hand from here on, so the conversation needs no entry in the manager
  // and no turn has to run.
  const auto conversation = UUID::random();
  PendingChatMessage one{UUID::random(), conversation, "look"};
  // Empty attachments are enough, since a row carries just their counts: two images and one file.
  one.imageAttachments.resize(2);
  one.fileAttachments.resize(1);
  viewModel.setSelectedConversationID(conversation);
  viewModel.apply({one}, conversation);
  ASSERT_EQ(pendingMessageRows(viewModel).size(), 1u);
  // The row has position 1 but isNumbered is false, because a lone message needs no number to tell
  // it apart.
  EXPECT_EQ(pendingMessageRows(viewModel).front(), (PendingMessageRow{one.id, 1, false, "look", 2, 1}));

  const PendingChatMessage two{UUID::random(), conversation, "plain"};
  viewModel.apply({one, two}, conversation);
  // A second message turns numbering on for both rows, so the first one changes too although its
  // message is the same.
  EXPECT_EQ(pendingMessageRows(viewModel).at(1), (PendingMessageRow{two.id, 2, true, "plain", 0, 0}));
  EXPECT_TRUE(pendingMessageRows(viewModel).at(0).isNumbered);

  // An empty queue reported for another conversation is ignored; if it were applied, both messages
  // would vanish from the selected one.
  viewModel.apply({}, UUID::random());
  EXPECT_EQ(viewModel.pendingMessages().size(), 2u);
  viewModel.setSelectedConversationID(std::nullopt);
  EXPECT_TRUE(pendingMessageRows(viewModel).empty());
}

TEST_F(PendingListTest, BootRegistersTheBottomItemAndShutdownTakesEverythingOut) {
  start();
  ASSERT_TRUE(listItemRegistered());
  // The copy has to stay alive as long as the iterator found in it is used. The assertion above
  // ensures that find_if doesn't return end(), which must not be dereferenced.
  const auto items = chatSection->items();
  const auto item = std::find_if(items.begin(), items.end(), [](const auto& candidate) {
    return candidate.id == ConversationPendingMessagePlugin::listItemID();
  });
  EXPECT_EQ(item->order, 82);
  EXPECT_EQ(item->placement, kivo::provider_chat_section::ChatSectionPlacement::bottomFixed);
  // The item is active even though nothing is queued.
  EXPECT_TRUE(item->isActive());
  EXPECT_NE(item->makeView(), nullptr);

  // A second owner keeps the view model alive after the plugin drops it, so that later changes to
  // it could still be seen.
  const auto viewModel = plugin.viewModel();
  plugin.onShutdown(kernel);
  EXPECT_FALSE(listItemRegistered());
  EXPECT_EQ(plugin.viewModel(), nullptr);

  // Neither the sender nor the selection reaches the old view model any more.
  const auto conversation = newConversation();
  conversations->selectConversation(conversation);
  EXPECT_EQ(viewModel->selectedConversationID(), std::nullopt);
}

TEST_F(PendingListTest, WithoutAConversationManagerNothingIsRegisteredAndReadyLogs) {
  KernelCoreContainer bare;
  // The section provider is there, so the item stays out because of the missing conversation
  // manager and not for want of a place to register it.
  bare.registerProvider<ChatSectionProviding>(chatSection);
  bare.registerProvider<MessageSendingProviding>(sender);
  // Must exist before onBoot(), as the two expected lines are collected over both calls.
  const kivo::test::LogCapture log{kivo::test::LogCapture::category("ConversationPendingMessage")};
  plugin.onBoot(bare);
  plugin.onReady(bare);
  EXPECT_FALSE(listItemRegistered());
  EXPECT_EQ(plugin.observer(), nullptr);
  const auto lines = log.texts();
  // Stops the test here on a wrong count, since the lines are then read by index.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Failed to resolve ConversationManaging from kernel"), std::string::npos);
  EXPECT_NE(lines[1].find("Failed to initialize PendingMessageObserver: required providers unavailable"),
            std::string::npos);
}

TEST_F(PendingListTest, AnAdapterPassesOnlyQueueChangesUntilCancelled) {
  PendingMessageSendingCapabilityAdapter adapter(sender);
  int events = 0;
  auto handle = adapter.addObserver([&](const PendingMessageSendingEvent&) { ++events; });
  const auto conversation = newConversation();
  // Starting a turn makes the sender announce events as well, but none of them is a queue change,
  // so the count is still 0 after this line.
  send("busy", conversation);
  send("queued", conversation);
  EXPECT_EQ(events, 1);  // only the queue change passes
  handle->cancel();
  // A second cancel on the same handle must do no harm.
  handle->cancel();
  // The turn of "busy" is still open, so this text does change the queue; the count stays at 1
  // because the handle was cancelled.
  send("again", conversation);
  EXPECT_EQ(events, 1);
}

TEST_F(PendingListTest, TheDrawnListNumbersItsRowsAndItsCancelButtonsAskTheSender) {
  start();
  const auto conversation = newConversation();
  conversations->selectConversation(conversation);
  main.runUntilIdle();
  kivo::ui_core::ViewGraph graph(kivo::ui_core::AnyView(PendingMessageListView{plugin.viewModel()}));
  // The order matters: pending work must reach the view model before the graph is updated, and the
  // layout must follow the update so that frames match the nodes now drawn.
  auto refresh = [&] {
    main.runUntilIdle();
    graph.update();
    graph.layout({320, 300});
  };
  auto shows = [&](const std::string& id) { return graph.findByIdentifier(id) != nullptr; };
  refresh();
  EXPECT_FALSE(shows("kivo.pending-message.list")) << "nothing queued, nothing drawn";

  send("first", conversation);
  send("second", conversation);
  refresh();
  // Has to hold before the row is dereferenced below, because findByIdentifier returns null for an
  // unknown identifier.
  ASSERT_TRUE(shows("kivo.pending-message.row.1"));
  EXPECT_FALSE(shows("kivo.pending-message.row.2"));
  EXPECT_FALSE(kivo::ui_core::testing::showsText(*graph.findByIdentifier("kivo.pending-message.row.1"), "1"))
      << "a lone message waits under a clock, unnumbered";

  send("third", conversation);
  send("fourth", conversation);
  refresh();
  // Each row yields its number and then its text, so three waiting messages give six strings.
  const auto texts = kivo::ui_core::testing::textsBelow(*graph.findByIdentifier("kivo.pending-message.list"));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "second", "2", "third", "3", "fourth"}));

  // The button in row 2 belongs to "third". Its frame comes from the last layout, and press and
  // release both hit its centre so that they count as one click.
  const auto frame = graph.findByIdentifier("kivo.pending-message.cancel.2")->frame();
  graph.pointerPressed({frame.midX(), frame.midY()});
  graph.pointerReleased({frame.midX(), frame.midY()});
  refresh();
  // The rows are numbered afresh after the removal: "fourth" moves from 3 to 2.
  EXPECT_EQ(kivo::ui_core::testing::textsBelow(*graph.findByIdentifier("kivo.pending-message.list")),
            (std::vector<std::string>{"1", "second", "2", "fourth"}));
  EXPECT_EQ(sender->pendingMessages(conversation).size(), 2u);
}

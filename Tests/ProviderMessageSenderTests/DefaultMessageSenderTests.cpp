#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageSender/DefaultMessageSender.hpp"
#include "ScriptedAgentLoop.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_message_sender;
using namespace sender_test;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::async::Task;
using kivo::platform::async::TaskHandle;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_message::CollapsedContentBlock;
using kivo::provider_message::DefaultMessageManager;
using kivo::provider_message::Message;
using kivo::provider_message::UserFileAttachment;
using kivo::provider_message::UserImageAttachment;

namespace {

UserImageAttachment image(const std::string& data = "iVBORw0KGgo=") {
  return UserImageAttachment{.id = UUID::random(), .mimeType = "image/png", .base64Data = data};
}

UserFileAttachment file(const std::string& name = "notes.txt") {
  return UserFileAttachment{.id = UUID::random(), .fileName = name, .mimeType = "text/plain", .textContent = "body"};
}

AgentLoopSuspension askUserQuestion(const UUID& conversation) {
  return AgentLoopSuspension::userInput(conversation, "call-1", R"({"toolCallId":"ask_user","question":"Which one?"})");
}

AgentLoopSuspension toolApproval(const UUID& conversation) {
  return AgentLoopSuspension::userInput(conversation, "call-2", R"({"kind":"approval","tool":"shell"})");
}

class DefaultMessageSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    observer = sender->addObserver([this](const MessageSenderEvent& event) { events.push_back(event); });
    sendingState = sender->addSendingStateObserver([this](bool value) { sendingChanges.push_back(value); });
  }

  UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }

  std::vector<std::string> userTexts(const UUID& conversation) {
    std::vector<std::string> texts;
    for (const Message& message : messages->messages(conversation)) texts.push_back(message.content);
    return texts;
  }
  std::vector<std::string> queuedTexts(const UUID& conversation) {
    std::vector<std::string> texts;
    for (const auto& entry : sender->pendingMessages(conversation)) texts.push_back(entry.content);
    return texts;
  }

  TaskHandle<void> send(std::string text, std::optional<UUID> conversation) {
    auto handle = spawn(sender->sendMessage(std::move(text), conversation));
    main.runUntilIdle();
    return handle;
  }

  template <class Case>
  int count() const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [](const MessageSenderEvent& event) { return event.as<Case>() != nullptr; }));
  }
  int turnsCompleted(AgentLoopOutcome::Kind kind) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [kind](const MessageSenderEvent& event) {
      const auto* completed = event.as<MessageSenderEvent::TurnCompleted>();
      return completed != nullptr && completed->outcome.kind() == kind;
    }));
  }

  ScopedMainActor main;
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  std::shared_ptr<DefaultMessageManager> messages = std::make_shared<DefaultMessageManager>();
  std::shared_ptr<ScriptedAgentLoop> loop = std::make_shared<ScriptedAgentLoop>(*messages);
  std::shared_ptr<DefaultMessageSender> sender = DefaultMessageSender::make(conversations, messages, loop);
  std::vector<MessageSenderEvent> events;
  std::vector<bool> sendingChanges;
  std::shared_ptr<MessageSenderObserverHandle> observer;
  std::shared_ptr<SendingStateObserverHandle> sendingState;
};

// Queue and turns

TEST_F(DefaultMessageSenderTest, QueuedMessagesGoOutOnePerEndedTurn) {
  const UUID conversation = newConversation();
  const auto first = send("first", conversation);
  EXPECT_EQ(userTexts(conversation), std::vector<std::string>{"first"});
  EXPECT_TRUE(sender->isSending());

  const auto second = send("second", conversation);
  const auto third = send("third", conversation);
  EXPECT_TRUE(second.isFinished());  // a queued send returns at once
  EXPECT_TRUE(third.isFinished());
  EXPECT_EQ(queuedTexts(conversation), (std::vector<std::string>{"second", "third"}));
  EXPECT_FALSE(first.isFinished());

  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_TRUE(first.isFinished());
  EXPECT_EQ(userTexts(conversation), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(queuedTexts(conversation), std::vector<std::string>{"third"});
  EXPECT_TRUE(sender->isSending());

  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(userTexts(conversation), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(sender->pendingMessages(conversation).empty());

  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(userTexts(conversation).size(), 3u);
  EXPECT_FALSE(sender->isSending());
  EXPECT_EQ(loop->turnsStarted, 3);
  EXPECT_EQ(count<MessageSenderEvent::Started>(), 3);
  EXPECT_EQ(turnsCompleted(AgentLoopOutcome::Kind::completed), 3);
  EXPECT_EQ(sendingChanges, (std::vector<bool>{true, false}));
}

TEST_F(DefaultMessageSenderTest, AFailedTurnAlsoSendsTheNextQueuedMessage) {
  const UUID conversation = newConversation();
  send("first", conversation);
  send("second", conversation);
  loop->fail(conversation, "model error");
  main.runUntilIdle();
  EXPECT_EQ(userTexts(conversation), (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(count<MessageSenderEvent::TurnFailed>(), 1);
}

TEST_F(DefaultMessageSenderTest, SuspensionKeepsTheQueueAndOnlyTheAgentsQuestionLetsMessagesThrough) {
  const UUID conversation = newConversation();
  send("first", conversation);
  send("queued", conversation);
  loop->suspend(conversation, toolApproval(conversation));
  main.runUntilIdle();
  EXPECT_EQ(userTexts(conversation), std::vector<std::string>{"first"});
  EXPECT_EQ(turnsCompleted(AgentLoopOutcome::Kind::suspended), 1);

  // Waiting for a tool approval: queued. Waiting for the agent's question: queued behind the
  // older message, but written straight in once nothing else waits.
  send("during approval", conversation);
  EXPECT_EQ(queuedTexts(conversation), (std::vector<std::string>{"queued", "during approval"}));
  loop->suspend(conversation, askUserQuestion(conversation));
  send("during question", conversation);
  EXPECT_EQ(queuedTexts(conversation).size(), 3u);

  const UUID other = newConversation();
  loop->begin(other);
  loop->suspend(other, askUserQuestion(other));
  const auto answer = send("my answer", other);
  EXPECT_EQ(userTexts(other), std::vector<std::string>{"my answer"});
  EXPECT_FALSE(answer.isFinished());
}

TEST_F(DefaultMessageSenderTest, AnOutcomeThatArrivesBeforeTheWaitIsKept) {
  const UUID conversation = newConversation();
  const auto commit = sender->commitMessage("hello", conversation);
  ASSERT_TRUE(commit && commit->userMessageID);
  loop->complete(conversation);  // before the turn task exists
  auto turn = spawn(sender->startTurn(*commit));
  main.runUntilIdle();
  EXPECT_TRUE(turn.isFinished());
  EXPECT_FALSE(sender->isSending());
}

TEST_F(DefaultMessageSenderTest, AWrittenMessageWithoutItsTurnKeepsTheConversationQueuedUntilCancel) {
  const UUID conversation = newConversation();
  ASSERT_TRUE(sender->commitMessage("written", conversation)->userMessageID);
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_TRUE(sender->commitMessage("still waits", conversation)->isQueued());

  sender->cancelCurrentSend();
  main.runUntilIdle();
  EXPECT_EQ(userTexts(conversation), (std::vector<std::string>{"written", "still waits"}));
}

// Cancel

struct CancelCase {
  const char* name;
  bool loopReportsCancel;
  friend std::ostream& operator<<(std::ostream& out, const CancelCase& testCase) { return out << testCase.name; }
};

class CancelTest : public DefaultMessageSenderTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, EndsTheTurnOnceAndSendsOneQueuedMessage) {
  loop->reportsCancel = GetParam().loopReportsCancel;
  const UUID conversation = newConversation();
  const auto first = send("first", conversation);
  send("second", conversation);
  send("third", conversation);

  sender->cancelCurrentSend();
  main.runUntilIdle();
  EXPECT_TRUE(first.isFinished());
  EXPECT_EQ(turnsCompleted(AgentLoopOutcome::Kind::cancelled), 1);
  EXPECT_EQ(userTexts(conversation), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(queuedTexts(conversation), std::vector<std::string>{"third"});
  EXPECT_TRUE(sender->isSending());

  // The turn of "second" still runs: it ends only with its own outcome.
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(userTexts(conversation).back(), "third");
}

INSTANTIATE_TEST_SUITE_P(AgentLoops, CancelTest,
                         ::testing::Values(CancelCase{"reportsCancel", true}, CancelCase{"staysSilent", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultMessageSenderTest, CancelWithNothingRunningDoesNothing) {
  sender->cancelCurrentSend();  // nothing selected
  newConversation();
  sender->cancelCurrentSend();  // selected, nothing running
  EXPECT_EQ(loop->cancelCalls, 0);
  EXPECT_TRUE(events.empty());
}

// Commits

TEST_F(DefaultMessageSenderTest, BlankTextWithoutAttachmentsCommitsNothing) {
  EXPECT_EQ(sender->commitMessage(" \n", std::nullopt), std::nullopt);
  const auto sent = send(" \n", std::nullopt);
  EXPECT_TRUE(sent.isFinished());
  EXPECT_TRUE(conversations->conversations().empty());
  EXPECT_TRUE(events.empty());

  // In the background chain the conversation is resolved (and so created) first.
  auto background = spawn(sender->commitMessageInBackground(" ", {}, {}, std::nullopt));
  main.runUntilIdle();
  EXPECT_EQ(background.result(), std::nullopt);
  EXPECT_EQ(conversations->conversations().size(), 1u);
}

TEST_F(DefaultMessageSenderTest, ImagesWithBlankTextAreWrittenWithTheirMetadata) {
  const UUID conversation = newConversation();
  const auto commit = sender->commitMessage("  ", {image()}, {}, conversation);
  ASSERT_TRUE(commit && commit->userMessageID);
  const Message written = messages->messages(conversation).at(0);
  EXPECT_EQ(written.content, "");
  EXPECT_EQ(written.metadata.at("fileAttachments"), "[]");
  EXPECT_NE(written.metadata.at("imageAttachments"), "[]");
  EXPECT_FALSE(written.metadata.contains("collapsedBlocks"));
}

TEST_F(DefaultMessageSenderTest, CollapsedBlocksAreRebasedOntoTheTrimmedText) {
  const UUID conversation = newConversation();
  const std::vector<CollapsedContentBlock> blocks = {{.start = 3, .length = 5, .title = "Paste"},
                                                     {.start = 0, .length = 1, .title = "Gone"}};
  sender->commitMessage("\n\n pasted text\n", {}, {}, blocks, conversation);
  const Message written = messages->messages(conversation).at(0);
  EXPECT_EQ(written.content, "pasted text");
  const auto stored = kivo::provider_message::CollapsedContentBlockMetadata::decodeCollapsedBlocks(written.metadata);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].start, 0);
  EXPECT_EQ(stored[0].length, 5);
}

TEST_F(DefaultMessageSenderTest, BlocksWhoseEndLiesBeyondAnyNumberAreDropped) {
  // Start plus length of these does not fit in 64 bits; such a block is outside the text too.
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  const UUID conversation = newConversation();
  const std::vector<CollapsedContentBlock> blocks = {{.start = 3, .length = largest, .title = "Past the end"},
                                                     {.start = largest, .length = largest, .title = "Far away"},
                                                     {.start = 0, .length = 6, .title = "Kept"}};
  sender->commitMessage("pasted text", {}, {}, blocks, conversation);
  const Message written = messages->messages(conversation).at(0);
  const auto stored = kivo::provider_message::CollapsedContentBlockMetadata::decodeCollapsedBlocks(written.metadata);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].title, "Kept");
}

TEST_F(DefaultMessageSenderTest, CommitWithoutConversationCreatesAndSelectsOne) {
  const auto commit = sender->commitMessage("hi", std::nullopt);
  ASSERT_TRUE(commit);
  EXPECT_EQ(conversations->selectedConversationID(), commit->conversationID);

  const UUID other = newConversation();
  sender->commitMessage("elsewhere", commit->conversationID);
  EXPECT_EQ(conversations->selectedConversationID(), commit->conversationID);
  EXPECT_NE(other, commit->conversationID);
}

TEST_F(DefaultMessageSenderTest, StagedAttachmentsTravelThroughTheBackgroundChainAndAreConsumed) {
  const UUID conversation = newConversation();
  send("first", conversation);
  sender->addPendingImageAttachment(image());
  sender->addPendingFileAttachment(file());
  const int changesBefore = count<MessageSenderEvent::AttachmentsChanged>();

  send("with attachments", conversation);  // queued behind the running turn
  EXPECT_TRUE(sender->pendingImageAttachments().empty());
  EXPECT_TRUE(sender->pendingFileAttachments().empty());
  EXPECT_EQ(count<MessageSenderEvent::AttachmentsChanged>(), changesBefore + 2);
  const auto queued = sender->pendingMessages(conversation).at(0);
  ASSERT_TRUE(queued.attachmentMetadata);
  EXPECT_TRUE(queued.attachmentMetadata->contains("imageAttachments"));
  EXPECT_EQ(queued.imageAttachments.size(), 1u);

  // A synchronous commit queues without precomputed metadata.
  sender->commitMessage("plain", conversation);
  EXPECT_FALSE(sender->pendingMessages(conversation).at(1).attachmentMetadata);

  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(messages->messages(conversation).at(1).metadata, *queued.attachmentMetadata);
}

TEST_F(DefaultMessageSenderTest, BackgroundCommitsTakeEffectInCallOrder) {
  const UUID conversation = newConversation();
  const std::string large(1 << 20, 'A');
  auto first = spawn(sender->commitMessageInBackground("first", {image(large), image(large)}, {}, conversation));
  auto second = spawn(sender->commitMessageInBackground("second", {}, {}, conversation));
  main.runUntilIdle();
  ASSERT_TRUE(first.result() && first.result()->userMessageID);
  ASSERT_TRUE(second.result() && second.result()->isQueued());
  EXPECT_EQ(userTexts(conversation), std::vector<std::string>{"first"});
  EXPECT_EQ(queuedTexts(conversation), std::vector<std::string>{"second"});
}

// Resume

TEST_F(DefaultMessageSenderTest, ResumeThatCompletesWritesExactlyOneQueuedMessage) {
  const UUID conversation = newConversation();
  send("first", conversation);
  send("second", conversation);
  send("third", conversation);
  loop->suspend(conversation, toolApproval(conversation));
  main.runUntilIdle();

  auto resumed = spawn(sender->resume(conversation, AgentTurnResumeRequest{"userInput:call-2", "approve"}));
  main.runUntilIdle();
  loop->complete(conversation);
  main.runUntilIdle();
  ASSERT_TRUE(resumed.isFinished());
  EXPECT_EQ(resumed.result(), AgentLoopOutcome::completed());
  EXPECT_EQ(userTexts(conversation), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(queuedTexts(conversation), std::vector<std::string>{"third"});
}

TEST_F(DefaultMessageSenderTest, AFailedResumeIsReportedAndPassedOn) {
  const UUID conversation = newConversation();
  loop->resumeError = std::make_exception_ptr(AgentLoopError::invalidResumeRequest());
  auto resumed = spawn(sender->resume(conversation, AgentTurnResumeRequest{"nope", ""}));
  main.runUntilIdle();
  EXPECT_THROW(resumed.result(), AgentLoopError);
  ASSERT_EQ(count<MessageSenderEvent::TurnFailed>(), 1);
  const auto failed = std::find_if(events.begin(), events.end(),
                                   [](const auto& e) { return e.template as<MessageSenderEvent::TurnFailed>(); });
  EXPECT_EQ(failed->as<MessageSenderEvent::TurnFailed>()->reason,
            "The resume request does not match a suspended tool call.");
  EXPECT_FALSE(sender->isSending());
  EXPECT_EQ(sendingChanges, (std::vector<bool>{true, false}));
}

// Staging, reads and observers

TEST_F(DefaultMessageSenderTest, StagingEmitsOnlyForRealChanges) {
  const auto staged = image();
  sender->addPendingImageAttachment(staged);
  sender->addPendingImageAttachment(staged);
  sender->removePendingImageAttachment(staged.id);
  EXPECT_TRUE(sender->pendingImageAttachments().empty());
  sender->removePendingImageAttachment(staged.id);
  sender->clearPendingImageAttachments();
  sender->clearPendingFileAttachments();
  EXPECT_EQ(count<MessageSenderEvent::AttachmentsChanged>(), 3);
}

TEST_F(DefaultMessageSenderTest, AttachmentReadSeriesReportTheirFailureOnce) {
  auto immediate = spawn(sender->waitForAttachmentReads());
  main.runUntilIdle();
  EXPECT_TRUE(immediate.result());

  sender->beginAttachmentRead();
  auto waiter = spawn(sender->waitForAttachmentReads());
  sender->beginAttachmentRead();
  sender->markAttachmentReadFailed();
  sender->endAttachmentRead();
  main.runUntilIdle();
  EXPECT_FALSE(waiter.isFinished());
  sender->endAttachmentRead();
  main.runUntilIdle();
  EXPECT_FALSE(waiter.result());

  // No read in progress: true at once, even right after a failed series.
  auto afterFailure = spawn(sender->waitForAttachmentReads());
  sender->endAttachmentRead();  // unmatched: ignored
  main.runUntilIdle();
  EXPECT_TRUE(afterFailure.result());
  EXPECT_EQ(sender->attachmentReadCount(), 0);

  sender->beginAttachmentRead();  // a new series forgets the failure
  auto next = spawn(sender->waitForAttachmentReads());
  main.runUntilIdle();
  sender->endAttachmentRead();
  main.runUntilIdle();
  EXPECT_TRUE(next.result());
}

TEST_F(DefaultMessageSenderTest, RemovingPendingMessages) {
  const UUID conversation = newConversation();
  send("first", conversation);
  send("queued", conversation);
  const int before = count<MessageSenderEvent::PendingMessagesChanged>();

  sender->removePendingMessage(UUID::random(), conversation);  // no such entry: still announced
  EXPECT_EQ(queuedTexts(conversation), std::vector<std::string>{"queued"});
  sender->removePendingMessage(sender->pendingMessages(conversation).at(0).id, conversation);
  EXPECT_TRUE(sender->pendingMessages(conversation).empty());
  sender->removePendingMessage(UUID::random(), conversation);  // no queue any more: nothing
  EXPECT_EQ(count<MessageSenderEvent::PendingMessagesChanged>(), before + 2);
}

TEST_F(DefaultMessageSenderTest, ObserverHandles) {
  std::vector<bool> cancelled;
  auto cancelledHandle = sender->addSendingStateObserver([&](bool value) { cancelled.push_back(value); });
  std::vector<bool> released;
  sender->addSendingStateObserver([&](bool value) { released.push_back(value); });  // handle dropped at once
  int kept = 0;
  sender->addObserver([&](const MessageSenderEvent&) { ++kept; });  // released without cancel: stays

  const UUID conversation = newConversation();
  send("first", conversation);
  cancelledHandle->cancel();
  cancelledHandle->cancel();
  loop->complete(conversation);
  main.runUntilIdle();

  EXPECT_EQ(cancelled, std::vector<bool>{true});
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(sendingChanges, (std::vector<bool>{true, false}));
  EXPECT_GT(kept, 0);

  const int seen = static_cast<int>(events.size());
  observer->cancel();
  sender->addPendingFileAttachment(file());
  EXPECT_EQ(static_cast<int>(events.size()), seen);
}

}  // namespace

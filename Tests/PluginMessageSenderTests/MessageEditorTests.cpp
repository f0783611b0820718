// The message editor: eligibility of the newest real user message, beginning and cancelling an
// edit, and committing it (settling a running turn within the time-out, cutting the history,
// resending through the sender and deleting the cut turns' tool calls).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "PluginMessageSender/MessageEditError.hpp"
#include "PluginMessageSender/MessageEditor.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"
#include "SenderFixture.hpp"

using namespace sender_test;
using kivo::platform::async::spawn;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::plugin_message_sender::MessageEditError;
using kivo::plugin_message_sender::MessageEditor;
using kivo::provider_message::Message;
using kivo::provider_message::MessageMetadata;
using kivo::provider_message::MessageRole;
using kivo::provider_message_sender::MessageEditDraft;
using kivo::provider_message_sender::MessageEditEligibility;
using kivo::provider_message_sender::MessageEditingEvent;

namespace {

// Adds an editor on top of the sender fixture and records what it emits: edit events as short
// strings and deletion requests as pairs. Tests drive the coroutines by running the main executor
// by hand, so nothing moves until runUntilIdle or advance is called.
class MessageEditorTest : public SenderFixture {
 protected:
  MessageEditorTest() {
    // Events are flattened to text, so a test can compare their order and content in a single
    // vector. The callback may write to edits although that member is declared after the editor,
    // because the constructor body runs once all members exist.
    editorEvents = editor->addObserver([this](const MessageEditingEvent& event) {
      if (const auto* began = std::get_if<MessageEditingEvent::Began>(&event.value)) {
        edits.push_back("began:" + began->draft.content);
      } else {
        edits.push_back("ended");
      }
    });
  }

  // Stores a message `second` seconds after a fixed start; a user message that makes the agent
  // loop start a turn has that turn ended at once, so the conversation is idle again.
  Message store(const UUID& conversation, MessageRole role, std::string content, double second,
                MessageMetadata metadata = {}, std::optional<UUID> turnID = std::nullopt) {
    Message message{.id = UUID::random(),
                    .conversationID = conversation,
                    .role = role,
                    .content = std::move(content),
                    .createdAt = start + second,
                    .turnID = turnID,
                    .metadata = std::move(metadata)};
    messages->insertMessage(message, conversation);
    // Completing the turn is not enough on its own: the executor is drained afterwards, so
    // follow-up work has run before the next message is stored.
    if (loop->state(conversation) == AgentLoopState::running) loop->complete(conversation);
    main.runUntilIdle();
    return message;
  }

  std::vector<std::string> history(const UUID& conversation) { return written(conversation); }

  // The base lies in the past, so messages stored at small offsets are older than the present
  // moment.
  Date start = Date::now() - 1000;
  // One entry per deletion request: the turn ids in the order given, and the conversation they
  // belong to.
  std::vector<std::pair<std::vector<UUID>, UUID>> deletedTurns;
  // Stands in for the tool manager's deletion. It records the request and finishes without
  // waiting, so a commit is never held up here.
  std::shared_ptr<MessageEditor> editor = MessageEditor::make(
      conversations, messages, loop, sender, [this](std::vector<UUID> turnIDs, UUID conversationID) -> Task<void> {
        deletedTurns.emplace_back(std::move(turnIDs), conversationID);
        co_return;
      });
  std::vector<std::string> edits;
  std::shared_ptr<kivo::provider_message_sender::MessageEditingObserverHandle> editorEvents;
};

// Works on a copy, so the editor's active draft keeps its text while the commit gets the new one.
MessageEditDraft edited(MessageEditDraft draft, std::string content) {
  draft.content = std::move(content);
  return draft;
}

}  // namespace

TEST_F(MessageEditorTest, OnlyTheNewestRealUserMessageOfAnIdleConversationIsEditable) {
  struct Case {
    const char* name;
    // Stores the conversation's messages and returns the one asked about.
    std::function<Message(const UUID&)> arrange;
    MessageEditEligibility expected;
  };
  // Each arrange function gets a fresh conversation and leaves exactly one reason for its expected
  // answer. State that is not bound to that conversation has to be undone by the loop below.
  const std::vector<Case> cases = {
      {"newest, followed by a background notice and a timeline row",
       [&](const UUID& id) {
         // The two later rows have the user role too, but their metadata marks them as a notice
         // and a timeline event, so they are skipped when the newest real user message is looked
         // for.
         const auto newest = store(id, MessageRole::user, "edit me", 1);
         store(id, MessageRole::user, "task finished", 2, {{"kivo.backgroundNotification", "1"}});
         store(id, MessageRole::user, "switched", 3,
               {{std::string(kivo::provider_message::MessageTimelineEvent::metadataKey), "model-switched"}});
         return newest;
       },
       MessageEditEligibility::allowed},
      {"an older user message",
       [&](const UUID& id) {
         const auto older = store(id, MessageRole::user, "older", 1);
         store(id, MessageRole::user, "newer", 2);
         return older;
       },
       MessageEditEligibility::notLatestRealUserMessage},
      {"equal times: the smaller id text",
       [&](const UUID& id) {
         // With equal times the id text decides, and the larger one counts as newest. Of ids
         // starting with 1 and 9, the one starting with 9 could be edited and the other is
         // refused. The ids are random, so the case compares them to pick the refused one.
         const auto a = store(id, MessageRole::user, "a", 1);
         const auto b = store(id, MessageRole::user, "b", 1);
         return a.id.uuidString() < b.id.uuidString() ? a : b;
       },
       MessageEditEligibility::notLatestRealUserMessage},
      {"a message of another conversation",
       [&](const UUID&) { return store(newConversation(), MessageRole::user, "elsewhere", 1); },
       MessageEditEligibility::notLatestRealUserMessage},
      {"automatic replies off",
       [&](const UUID& id) {
         const auto newest = store(id, MessageRole::user, "edit me", 1);
         // Set after storing, so the message itself is the newest and only the suppression stands
         // in the way.
         loop->setAutoReplySuppressed(true, id);
         return newest;
       },
       MessageEditEligibility::autoReplySuppressed},
      {"a queued message",
       [&](const UUID& id) {
         const auto newest = store(id, MessageRole::user, "edit me", 1);
         // Restoring puts a message into the queue directly, without having to keep a turn
         // running.
         sender->restorePendingMessages({{.id = UUID::random(), .conversationID = id, .content = "queued"}});
         return newest;
       },
       MessageEditEligibility::queuedMessagesPending},
      {"an attachment read in flight anywhere",
       [&](const UUID& id) {
         const auto newest = store(id, MessageRole::user, "edit me", 1);
         // The read is counted without naming a conversation, so it blocks editing in all of them
         // until it is ended.
         sender->beginAttachmentRead();
         return newest;
       },
       MessageEditEligibility::attachmentsStillLoading},
      {"blank text without attachments", [&](const UUID& id) { return store(id, MessageRole::user, " \n ", 1); },
       MessageEditEligibility::emptyContent},
      {"blank text with an image",
       [&](const UUID& id) {
         // An attachment makes up for blank text: the same kind of whitespace without the image is
         // refused as empty in the case before.
         return store(id, MessageRole::user, " ", 1,
                      kivo::provider_message::UserAttachmentMetadata::encodeImageAttachments(
                          {{.id = UUID::random(), .mimeType = "image/png", .base64Data = "AA=="}}));
       },
       MessageEditEligibility::allowed},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const UUID conversation = newConversation();
    const Message message = testCase.arrange(conversation);
    EXPECT_EQ(editor->editEligibility(message, conversation), testCase.expected);
    // Beginning an edit must agree with the eligibility answer: it succeeds for allowed and
    // returns false for each other value.
    const bool began = editor->beginEditing(message, conversation);
    EXPECT_EQ(began, testCase.expected == MessageEditEligibility::allowed);
    if (began) {
      // An open edit changes the answer for its own message. Cancelling then clears it, so the
      // next case does not meet a leftover edit.
      EXPECT_EQ(editor->editEligibility(message, conversation), MessageEditEligibility::alreadyEditing);
      editor->cancelEditing(conversation);
    }
    // Without this the count would stay above zero, and the blank-text cases that follow would
    // report loading attachments instead of their own results.
    if (sender->attachmentReadCount() > 0) sender->endAttachmentRead();
  }
  // Only the two allowed cases leave a trace. A refused begin emits no event, not even an end.
  EXPECT_EQ(edits, (std::vector<std::string>{"began:edit me", "ended", "began: ", "ended"}));
}

TEST_F(MessageEditorTest, TheDraftCarriesTheStoredAttachmentsAndTheBlocksThatFit) {
  const UUID conversation = newConversation();
  const kivo::provider_message::UserFileAttachment attached{
      .id = UUID::random(), .fileName = "a.txt", .mimeType = "text/plain"};
  MessageMetadata metadata = kivo::provider_message::UserAttachmentMetadata::encodeFileAttachments({attached});
  // The text has four characters. The first block covers 0 to 4 and fits; the second would reach 3
  // + 9 = 12 and is left out of the draft without making the begin fail.
  metadata.merge(kivo::provider_message::CollapsedContentBlockMetadata::encodeCollapsedBlocks(
      {{.start = 0, .length = 4, .title = "Fits"}, {.start = 3, .length = 9, .title = "Too long"}}));
  const auto message = store(conversation, MessageRole::user, "text", 1, metadata);
  // The draft is filled from the message's metadata, so attachments and blocks have to be encoded
  // there before the message is stored.
  ASSERT_TRUE(editor->beginEditing(message, conversation));
  const auto& draft = *editor->activeDraft();
  EXPECT_EQ(draft.targetMessageID, message.id);
  EXPECT_EQ(draft.content, "text");
  EXPECT_EQ(draft.fileAttachments, std::vector{attached});
  ASSERT_EQ(draft.collapsedBlocks.size(), 1u);
  EXPECT_EQ(draft.collapsedBlocks[0].title, "Fits");
}

TEST_F(MessageEditorTest, ABeginElsewhereReplacesTheEditSilentlyAndCancelEndsOnlyItsOwn) {
  const UUID a = newConversation(), b = newConversation();
  ASSERT_TRUE(editor->beginEditing(store(a, MessageRole::user, "in a", 1), a));
  ASSERT_TRUE(editor->beginEditing(store(b, MessageRole::user, "in b", 1), b));
  // The edit now belongs to b, so cancelling a changes nothing and emits nothing.
  editor->cancelEditing(a);
  EXPECT_EQ(editor->activeDraft()->conversationID, b);
  editor->cancelEditing(b);
  // A second cancel finds no edit and stays silent, which is why the list holds a single "ended".
  // The replaced edit in a did not get one either.
  editor->cancelEditing(b);
  EXPECT_EQ(edits, (std::vector<std::string>{"began:in a", "began:in b", "ended"}));

  // Cancelling the handle stops the deliveries but not the editor: the next begin succeeds while
  // the list stays at three entries. The new message is stored at second 2 to make it newer than
  // "in a".
  editorEvents->cancel();
  ASSERT_TRUE(editor->beginEditing(store(a, MessageRole::user, "again", 2), a));
  EXPECT_EQ(edits.size(), 3u);
}

TEST_F(MessageEditorTest, CommittingStopsTheRunningTurnAndResendsInPlaceOfTheTail) {
  const UUID conversation = newConversation();
  // The tail carries the turns t1, t2, t1 and none at all. Each turn must be reported once, in
  // order of first appearance, and the message without a turn must add nothing.
  const UUID t1 = UUID::random(), t2 = UUID::random();
  store(conversation, MessageRole::user, "keep", 1);
  const auto target = store(conversation, MessageRole::user, "typo", 2, {}, t1);
  store(conversation, MessageRole::assistant, "answer", 3, {}, t1);
  store(conversation, MessageRole::tool, "result", 4, {}, t2);
  store(conversation, MessageRole::assistant, "more", 5, {}, t1);
  store(conversation, MessageRole::assistant, "no turn", 6);
  ASSERT_TRUE(editor->beginEditing(target, conversation));
  // Started only after the edit began, so the commit itself has to stop the turn before it may cut
  // the history.
  loop->begin(conversation);  // a turn still runs
  // Drops the "began" entry, leaving only what the commit emits.
  edits.clear();

  auto committing = spawn(editor->commitEdit(edited(*editor->activeDraft(), "fixed")));
  main.runUntilIdle();
  ASSERT_TRUE(committing.isFinished());
  const auto commit = committing.result();
  EXPECT_EQ(loop->cancelCalls, 1);
  // The target and everything after it are gone, and the earlier message is untouched.
  EXPECT_EQ(history(conversation), (std::vector<std::string>{"keep", "fixed"}));
  EXPECT_EQ(commit.userMessageID, messages->messages(conversation).back().id);
  // The resend writes a new message instead of changing the old one, so references to the old id
  // no longer point to anything in the history.
  EXPECT_NE(commit.userMessageID, target.id);
  ASSERT_EQ(deletedTurns.size(), 1u);
  EXPECT_EQ(deletedTurns[0].first, (std::vector<UUID>{t1, t2}));
  EXPECT_EQ(deletedTurns[0].second, conversation);
  EXPECT_EQ(edits, std::vector<std::string>{"ended"});
  EXPECT_FALSE(editor->activeDraft());
  EXPECT_FALSE(editor->isSubmitting());

  // The caller follows the turn, as after any commit.
  auto turn = spawn(sender->startTurn(commit));
  // Lets the turn start. Its task finishes only after the loop reports the turn complete, so the
  // executor is drained once before and once after that.
  main.runUntilIdle();
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_TRUE(turn.isFinished());
}

TEST_F(MessageEditorTest, ATurnThatDoesNotStopInTimeLeavesEverythingAsItWas) {
  const UUID conversation = newConversation();
  const auto target = store(conversation, MessageRole::user, "typo", 1);
  ASSERT_TRUE(editor->beginEditing(target, conversation));
  loop->begin(conversation);
  // Keeps the wait for the cancelled turn pending, so only the time-out can end it.
  loop->holdsCancelAndWait = true;
  // Taken as a separate copy because the same draft is committed three times in this test.
  const auto draft = edited(*editor->activeDraft(), "fixed");

  auto committing = spawn(editor->commitEdit(draft));
  main.runUntilIdle();
  auto second = spawn(editor->commitEdit(draft));
  // One nanosecond short of the limit, the first commit must still be waiting. Advancing also runs
  // the second commit, which is refused at once instead of lining up behind the first.
  main.advance(std::chrono::nanoseconds(MessageEditor::defaultCancelTimeoutNanoseconds - 1));
  EXPECT_FALSE(committing.isFinished());
  ASSERT_TRUE(second.isFinished());
  EXPECT_THROW(second.result(), MessageEditError);  // a commit is already running

  // The last nanosecond reaches the limit exactly, which pins the boundary: the time-out fires at
  // the full duration, not after it.
  main.advance(std::chrono::nanoseconds(1));
  ASSERT_TRUE(committing.isFinished());
  try {
    committing.result();
    ADD_FAILURE() << "the commit went through";
  } catch (const MessageEditError& error) {
    EXPECT_EQ(error, MessageEditError::cancelTimedOut());
  }
  // The history is cut only once the turn has settled. A time-out comes before that step, so the
  // text, the open edit and the tool calls are all kept.
  EXPECT_EQ(history(conversation), std::vector<std::string>{"typo"});
  EXPECT_EQ(editor->activeDraft()->targetMessageID, target.id);
  EXPECT_FALSE(editor->isSubmitting());
  EXPECT_TRUE(deletedTurns.empty());

  // The cancellation still completes in the background, and the edit can be committed once the
  // turn has stopped.
  loop->finishCancelAndWait();
  // Cleared so that the retry's own cancellation does not hang again.
  loop->holdsCancelAndWait = false;
  auto retry = spawn(editor->commitEdit(draft));
  main.runUntilIdle();
  // The edit stayed open after the time-out, so the same draft is accepted without another
  // beginEditing.
  EXPECT_EQ(retry.result().conversationID, conversation);
  EXPECT_EQ(history(conversation), std::vector<std::string>{"fixed"});
}

TEST_F(MessageEditorTest, RefusedCommits) {
  const UUID conversation = newConversation();
  const auto target = store(conversation, MessageRole::user, "typo", 1);
  // Runs one commit to its end and returns its error, or nothing when it succeeds.
  const auto commitError = [&](MessageEditDraft draft) -> std::optional<MessageEditError> {
    auto committing = spawn(editor->commitEdit(std::move(draft)));
    main.runUntilIdle();
    try {
      committing.result();
    } catch (const MessageEditError& error) {
      return error;
    }
    return std::nullopt;
  };
  // The draft names a real, editable message, but no edit was begun, so a well-formed draft alone
  // is not enough.
  const MessageEditDraft draft{.targetMessageID = target.id, .conversationID = conversation, .content = "fixed"};
  EXPECT_EQ(commitError(draft), MessageEditError::noActiveEdit());

  ASSERT_TRUE(editor->beginEditing(target, conversation));
  // The draft has to match the open edit in both message and conversation. Each of the two is
  // changed alone here, and either mismatch counts as having no active edit.
  auto otherTarget = draft;
  otherTarget.targetMessageID = UUID::random();
  EXPECT_EQ(commitError(otherTarget), MessageEditError::noActiveEdit());
  auto otherConversation = draft;
  otherConversation.conversationID = newConversation();
  EXPECT_EQ(commitError(otherConversation), MessageEditError::noActiveEdit());
  // The new text is what counts: the stored message is not blank, yet a draft of two spaces is
  // refused.
  EXPECT_EQ(commitError(edited(draft, "  ")), MessageEditError::notEligible(MessageEditEligibility::emptyContent));

  // The target was the newest when the edit began and is not any more. This gets its own error,
  // apart from the general ineligible one.
  store(conversation, MessageRole::user, "written after the edit began", 2);
  EXPECT_EQ(commitError(draft), MessageEditError::targetChanged());
  // Both messages are still there and the edit is still open, so a refusal comes before the cut
  // and loses nothing the user typed.
  EXPECT_EQ(history(conversation).size(), 2u);
  EXPECT_TRUE(editor->activeDraft());
}

TEST_F(MessageEditorTest, ASenderThatDoesNotWriteTheEditFailsAfterTheCut) {
  // Returns the commit's error after checking the state it leaves: the edit still open, no commit
  // running, and the history already cut. The final return is reached only when the commit
  // succeeds, and its value differs from the errors expected below, so a success fails the test.
  const auto commitOf = [&](const UUID& conversation) {
    auto committing = spawn(editor->commitEdit(edited(*editor->activeDraft(), "fixed")));
    main.runUntilIdle();
    try {
      committing.result();
    } catch (const MessageEditError& error) {
      EXPECT_TRUE(editor->activeDraft());
      EXPECT_FALSE(editor->isSubmitting());
      EXPECT_TRUE(history(conversation).empty());
      return error;
    }
    return MessageEditError::noActiveEdit();
  };

  // Still following the sent message's turn (the agent loop did not report the stop): queued.
  loop->reportsCancel = false;
  const UUID busy = newConversation();
  // Sending through the sender, rather than storing the message, makes it follow the turn. With
  // the stop unreported it still counts the conversation as busy at commit time.
  send("typo", busy);
  ASSERT_TRUE(editor->beginEditing(messages->messages(busy).at(0), busy));
  EXPECT_EQ(commitOf(busy), MessageEditError::commitQueued());
  // The new text is not lost: it waits in the queue although the commit reports an error.
  EXPECT_EQ(queued(busy), std::vector<std::string>{"fixed"});
  // The cut already happened: the same edit cannot be committed again.
  auto retry = spawn(editor->commitEdit(edited(*editor->activeDraft(), "fixed")));
  main.runUntilIdle();
  // The open edit points to a message that the first commit removed, so there is nothing left to
  // replace.
  EXPECT_THROW(retry.result(), MessageEditError);

  // A deleted conversation takes no message.
  const UUID deleted = newConversation();
  // Also replaces the edit still open in the busy conversation.
  ASSERT_TRUE(editor->beginEditing(store(deleted, MessageRole::user, "typo", 1), deleted));
  // Deleted only after the edit began, so the begin succeeds and the refusal comes from the sender
  // during the commit.
  conversations->deleteConversation(deleted);
  EXPECT_EQ(commitOf(deleted), MessageEditError::commitRejected());
}

TEST_F(MessageEditorTest, WithoutAToolManagerNothingIsDeletedAndTheCommitStillWorks) {
  // A second editor on the same managers, with its own active edit and no deletion callback.
  auto plain = MessageEditor::make(conversations, messages, loop, sender, nullptr);
  const UUID conversation = newConversation();
  // The message has a turn id, so there is a turn whose tool calls would be deleted. Without a
  // callback that step has to be skipped, not fail.
  const auto target = store(conversation, MessageRole::user, "typo", 1, {}, UUID::random());
  ASSERT_TRUE(plain->beginEditing(target, conversation));
  auto committing = spawn(plain->commitEdit(edited(*plain->activeDraft(), "fixed")));
  main.runUntilIdle();
  EXPECT_TRUE(committing.result().userMessageID);
  EXPECT_EQ(history(conversation), std::vector<std::string>{"fixed"});
  EXPECT_TRUE(deletedTurns.empty());
}

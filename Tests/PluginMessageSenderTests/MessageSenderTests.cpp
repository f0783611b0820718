// The message sender: commits, the queue decision, turn tracking, draining, stopping, resuming and
// deleted conversations, driven through its contract against the in-memory stores and a scripted
// agent loop on a manual main actor.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"
#include "SenderFixture.hpp"

using namespace sender_test;
using kivo::platform::async::spawn;
using kivo::provider_message::CollapsedContentBlock;
using kivo::provider_message::CollapsedContentBlockMetadata;
using kivo::provider_message::Message;
using kivo::provider_message::UserAttachmentMetadata;
using kivo::provider_message::UserFileAttachment;
using kivo::provider_message::UserImageAttachment;
using kivo::provider_message_sender::PendingChatMessage;
using Trail = std::vector<std::string>;

namespace {

// Each call draws a fresh id, so two images holding the same data are still two attachments. A
// test that needs the same one twice has to keep the returned value.
UserImageAttachment image(std::string data = "iVBORw0KGgo=") {
  return UserImageAttachment{.id = UUID::random(), .mimeType = "image/png", .base64Data = std::move(data)};
}

UserFileAttachment file() {
  return UserFileAttachment{
      .id = UUID::random(), .fileName = "notes.txt", .mimeType = "text/plain", .textContent = "x"};
}

// Builds a queue entry directly, without a commit, so the text is not trimmed and no attachment
// entries are encoded into it. The tests use it for messages restored from an earlier run.
PendingChatMessage pending(const UUID& conversation, std::string content) {
  return PendingChatMessage{.id = UUID::random(), .conversationID = conversation, .content = std::move(content)};
}

}  // namespace

using MessageSenderTest = SenderFixture;

// Commits

TEST_F(MessageSenderTest, BlankTextWithoutAttachmentsCommitsNothingAndTouchesNothing) {
  // Trimming leaves nothing and there is no attachment, so the commit gives up before it resolves
  // a conversation. That is why the checks below find none selected and none created.
  EXPECT_EQ(sender->commitMessage("  \n", std::nullopt), std::nullopt);
  // A send with nothing to commit has no turn to wait for, so its task ends within the same run of
  // the main actor.
  EXPECT_TRUE(send(" \t", std::nullopt).isFinished());
  EXPECT_EQ(conversations->selectedConversationID(), std::nullopt);
  EXPECT_TRUE(conversations->conversations().empty());
  EXPECT_TRUE(trail.empty());

  // The asynchronous commit resolves its conversation first, so it still creates one.
  auto background = spawn(sender->commitMessageInBackground("", {}, {}, std::nullopt));
  main.runUntilIdle();
  EXPECT_EQ(background.result(), std::nullopt);
  EXPECT_EQ(conversations->conversations().size(), 1u);
  // The conversation exists although the result was empty: it was made before the blank text was
  // noticed, and no message was written into it.
  EXPECT_TRUE(messages->messages(conversations->conversations().front().id).empty());
}

TEST_F(MessageSenderTest, AttachmentsTravelInTheMetadataAndOnlyCommittedOnesLeaveTheComposer) {
  const UUID conversation = newConversation();
  // Both images carry the same data and differ by id, so the composer has to tell them apart by
  // more than their content.
  const auto sent = image(), kept = image();
  sender->addPendingImageAttachment(sent);
  sender->addPendingImageAttachment(kept);
  // Drops the two entries caused by staging the images, so the check after the commit sees the
  // commit's own announcement alone.
  takeTrail();

  // Blank text is accepted here because an image comes with it; the stored content is then the
  // trimmed, empty string.
  const auto commit = sender->commitMessage(" \n ", {sent}, {}, conversation);
  ASSERT_TRUE(commit && commit->userMessageID);
  const Message message = messages->messages(conversation).at(0);
  EXPECT_EQ(message.id, *commit->userMessageID);
  EXPECT_EQ(message.role, kivo::provider_message::MessageRole::user);
  EXPECT_EQ(message.content, "");
  // The image is stored once, encoded in the metadata, and the message's own attachment list stays
  // empty. Readers have to go through the decoder.
  EXPECT_TRUE(message.imageAttachments.empty());
  EXPECT_EQ(UserAttachmentMetadata::decodeImageAttachments(message.metadata), std::vector{sent});
  // The two attachment entries are written even for an empty list, as "[]", whereas the collapsed
  // blocks entry is left out when there are no blocks.
  EXPECT_EQ(message.metadata.at("fileAttachments"), "[]");
  EXPECT_FALSE(message.metadata.contains("collapsedBlocks"));
  EXPECT_EQ(sender->pendingImageAttachments(), std::vector{kept});
  // One announcement for the image that left the composer. There is no "queue" entry because the
  // idle conversation took the message directly.
  EXPECT_EQ(takeTrail(), Trail{"attachments"});

  // Attachments passed explicitly that the composer does not hold leave it as it is.
  const UUID other = newConversation();
  sender->commitMessage("with a file", {}, {file()}, other);
  EXPECT_EQ(sender->pendingImageAttachments(), std::vector{kept});
  EXPECT_EQ(takeTrail(), Trail{});
}

TEST_F(MessageSenderTest, CollapsedBlocksFollowTheTrimmedTextAndBlocksOutsideItAreDropped) {
  // Uses a new conversation for each text. A second commit to the same one would be queued behind
  // the first, and the message at index 0 would not be the one under test.
  const auto storedBlocks = [&](const std::string& text, std::vector<CollapsedContentBlock> blocks) {
    const UUID conversation = newConversation();
    sender->commitMessage(text, {}, {}, std::move(blocks), conversation);
    return CollapsedContentBlockMetadata::decodeCollapsedBlocks(messages->messages(conversation).at(0).metadata);
  };
  // Trimming removes two leading characters, the line break and the space, so a block starting at
  // 2 moves to 0. Its length of 5 still covers "hello", and the trailing line break does not
  // matter.
  const auto shifted = storedBlocks("\n hello world\n", {{.start = 2, .length = 5, .title = "Paste"}});
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_EQ(shifted[0].start, 0);
  EXPECT_EQ(shifted[0].length, 5);
  EXPECT_EQ(shifted[0].title, "Paste");

  // Offsets count characters, not UTF-8 bytes: the text has 5 characters but 6 bytes. "Fits" ends
  // at 1 + 4 = 5 and stays. "Too long" ends at 3 + 3 = 6 and goes, though a byte count would have
  // kept it. A negative start or a zero length also drops the block, and one bad block does not
  // affect its neighbours.
  const auto kept = storedBlocks("héllo", {{.start = 1, .length = 4, .title = "Fits"},
                                           {.start = 3, .length = 3, .title = "Too long"},
                                           {.start = -1, .length = 2, .title = "Before"},
                                           {.start = 2, .length = 0, .title = "Empty"}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].title, "Fits");
  EXPECT_TRUE(storedBlocks("plain", {}).empty());
}

TEST_F(MessageSenderTest, ACommitSelectsItsConversationOrMakesOne) {
  // Without a conversation id and with nothing selected, the commit creates a conversation,
  // selects it and reports its id in the result.
  const auto made = sender->commitMessage("hi", std::nullopt);
  ASSERT_TRUE(made);
  EXPECT_EQ(conversations->selectedConversationID(), made->conversationID);

  const UUID elsewhere = newConversation();  // selected on creation
  // Moves the selection away again, so that the commit below has to bring it back by itself;
  // creation had already selected the new conversation.
  conversations->selectConversation(made->conversationID);
  sender->commitMessage("there", elsewhere);
  EXPECT_EQ(conversations->selectedConversationID(), elsewhere);
}

TEST_F(MessageSenderTest, AsynchronousCommitsTakeEffectInCallOrder) {
  const UUID conversation = newConversation();
  // 4 << 20 is 4,194,304 characters. Encoding two such images takes far longer than encoding none,
  // so the second commit would overtake the first if commits took effect in the order their
  // encoding ended.
  const std::string large(4 << 20, 'A');
  // Both commits are started before the main actor runs, so the order of these two calls is the
  // order the test relies on.
  auto heavy = spawn(sender->commitMessageInBackground("first", {image(large), image(large)}, {}, conversation));
  auto light = spawn(sender->commitMessageInBackground("second", {}, {}, conversation));
  main.runUntilIdle();
  ASSERT_TRUE(heavy.result() && heavy.result()->userMessageID);
  // The light commit is queued because the heavy one was written first and its turn is not
  // followed yet. Had it overtaken, the two results would be swapped.
  ASSERT_TRUE(light.result() && light.result()->isQueued());
  EXPECT_EQ(written(conversation), Trail{"first"});
  EXPECT_EQ(queued(conversation), Trail{"second"});
  // The queued entry keeps the attachment entries encoded when it was committed.
  EXPECT_EQ(sender->pendingMessages(conversation).at(0).attachmentMetadata,
            (kivo::provider_message::MessageMetadata{{"imageAttachments", "[]"}, {"fileAttachments", "[]"}}));
}

// The queue decision

TEST_F(MessageSenderTest, BusyConversationsQueueAndTheAgentsQuestionLetsOneMessageThrough) {
  // One situation and its expected result. The arrange step brings a fresh conversation into the
  // situation, and queueAfterCommit is the whole queue after "new" is committed, so "new" in last
  // place means that it was queued rather than written.
  struct Case {
    const char* name;
    std::function<void(const UUID&)> arrange;
    Trail queueAfterCommit;
  };
  // A turn has to be running before it can be suspended, hence the begin first.
  const auto suspendedOn = [&](const UUID& id, const AgentLoopSuspension& suspension) {
    loop->begin(id);
    loop->suspend(id, suspension);
  };
  // Two rows are easy to misread. The agent's question lets a message through as its answer, but
  // with "older" already waiting the new message lines up behind it. In an idle conversation
  // restored messages do not hold a new one back: "new" is written at once and "older" stays
  // queued.
  const std::vector<Case> cases = {
      {"idle", [](const UUID&) {}, {}},
      {"running", [&](const UUID& id) { loop->begin(id); }, {"new"}},
      {"written, turn not followed yet", [&](const UUID& id) { sender->commitMessage("first", id); }, {"new"}},
      {"waiting for a tool approval", [&](const UUID& id) { suspendedOn(id, toolApproval(id)); }, {"new"}},
      {"waiting for the agent's question", [&](const UUID& id) { suspendedOn(id, askUserQuestion(id)); }, {}},
      {"the agent's question with messages waiting",
       [&](const UUID& id) {
         suspendedOn(id, askUserQuestion(id));
         sender->restorePendingMessages({pending(id, "older")});
       },
       {"older", "new"}},
      {"idle with restored messages",
       [&](const UUID& id) { sender->restorePendingMessages({pending(id, "older")}); },
       {"older"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const UUID conversation = newConversation();
    testCase.arrange(conversation);
    // Delivers what the arrangement set off, so the sender knows the conversation's state before
    // it decides about "new".
    main.runUntilIdle();
    const auto commit = sender->commitMessage("new", conversation);
    ASSERT_TRUE(commit);
    EXPECT_EQ(queued(conversation), testCase.queueAfterCommit);
    // Derives the expectation from the table: an empty queue or one ending in "older" means that
    // "new" was written, one ending in "new" that it was queued.
    const bool wasQueued = !testCase.queueAfterCommit.empty() && testCase.queueAfterCommit.back() == "new";
    EXPECT_EQ(commit->isQueued(), wasQueued);
    const Trail texts = written(conversation);
    // Counting proves that the message is in exactly one place: absent from the history while
    // queued, and written once, not twice, otherwise.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "new"), wasQueued ? 0 : 1);
  }
}

// Turns and draining

TEST_F(MessageSenderTest, TwoMessagesSentDuringATurnGoOutOnePerEndedTurn) {
  const UUID conversation = newConversation();
  const auto first = send("first", conversation);
  // A send whose message starts a turn stays suspended until that turn ends, which makes an
  // unfinished handle the sign of a tracked turn.
  EXPECT_FALSE(first.isFinished());
  EXPECT_EQ(takeTrail(), (Trail{"sending", "started"}));

  const auto second = send("  second ", conversation);
  const auto third = send("third", conversation);
  EXPECT_TRUE(second.isFinished());  // queued sends return at once
  EXPECT_TRUE(third.isFinished());
  // Queued text is trimmed at commit time, not when it goes out: "  second " already waits as
  // "second".
  EXPECT_EQ(queued(conversation), (Trail{"second", "third"}));
  EXPECT_EQ(takeTrail(), (Trail{"queue", "queue"}));

  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_TRUE(first.isFinished());
  EXPECT_EQ(written(conversation), (Trail{"first", "second"}));
  // The end is announced first, then the shorter queue, then the next turn. No "idle" appears in
  // between, because the sending flag stays on while one turn hands over to the next.
  EXPECT_EQ(takeTrail(), (Trail{"completed", "queue", "started"}));

  // A failed turn drains the queue just as a completed one does, again by one message.
  loop->fail(conversation, "model unavailable");
  main.runUntilIdle();
  EXPECT_EQ(written(conversation), (Trail{"first", "second", "third"}));
  EXPECT_TRUE(sender->pendingMessages(conversation).empty());
  EXPECT_EQ(takeTrail(), (Trail{"failed:model unavailable", "queue", "started"}));

  loop->complete(conversation);
  main.runUntilIdle();
  // With the queue empty nothing takes over, so this time the flag drops and "idle" closes the
  // trail.
  EXPECT_EQ(takeTrail(), (Trail{"completed", "idle"}));
  EXPECT_EQ(loop->turnsStarted, 3);
  EXPECT_FALSE(sender->isSending());
}

TEST_F(MessageSenderTest, OnlyTheActiveTurnsFirstEndIsAnnounced) {
  const UUID conversation = newConversation();
  send("first", conversation);
  // Read while the turn is running, so that its id can be replayed after the turn has ended.
  const UUID turn = *loop->currentTurnID(conversation);
  takeTrail();

  // These ends name the right conversation but turns that it is not running. They must neither be
  // announced nor end the tracking, or a late event from an earlier turn would cut off the current
  // one.
  loop->send({AgentLoopEvent::Completed{conversation, UUID::random()}});
  loop->send({AgentLoopEvent::Cancelled{conversation, UUID::random()}});
  main.runUntilIdle();
  EXPECT_EQ(takeTrail(), Trail{});
  EXPECT_TRUE(sender->isSending());

  loop->complete(conversation);
  // A second end of the same turn. It is dropped, which is why the trail below holds one
  // "completed"; announcing it could also drain a second message.
  loop->send({AgentLoopEvent::Completed{conversation, turn}});
  main.runUntilIdle();
  EXPECT_EQ(takeTrail(), (Trail{"completed", "idle"}));
}

TEST_F(MessageSenderTest, ATurnThatEndsBeforeItsTrackingStartsEndsTheTrackingAtOnce) {
  const UUID conversation = newConversation();
  // Writes the message without following its turn: the agent loop already runs, but nothing waits
  // for the outcome until startTurn is called.
  const auto commit = sender->commitMessage("first", conversation);
  sender->commitMessage("second", conversation);
  loop->complete(conversation);  // no drain: the first message still waits for startTurn
  main.runUntilIdle();
  EXPECT_EQ(queued(conversation), Trail{"second"});

  // The tracking finds the outcome that was held for it, so it ends without waiting for an event
  // that has already passed, and then drains "second".
  auto tracking = spawn(sender->startTurn(*commit));
  main.runUntilIdle();
  EXPECT_TRUE(tracking.isFinished());
  EXPECT_EQ(written(conversation), (Trail{"first", "second"}));
  EXPECT_TRUE(sender->isSending());  // the second message's turn
}

// Turns the sender does not track (a server's, run by the agent loop for conversation after
// conversation) leave no outcome behind; one that ends before its tracking begins is still held
// until the tracking takes it.
TEST_F(MessageSenderTest, OnlyATrackingYetToWaitHoldsAnEndedTurnsOutcome) {
  // Even rounds complete and odd rounds fail, which gives 25 of each. The conversations are bare
  // random ids that no manager has created, so no commit stands behind these turns.
  for (int index = 0; index < 50; ++index) {
    const UUID conversation = UUID::random();
    const UUID turn = UUID::random();
    loop->send({AgentLoopEvent::Started{conversation, turn}});
    if (index % 2 == 0) {
      loop->send({AgentLoopEvent::Completed{conversation, turn}});
    } else {
      loop->send({AgentLoopEvent::Failed{conversation, turn, "vendor says 500"}});
    }
  }
  main.runUntilIdle();
  // No commit is waiting to be tracked, so no outcome has a taker and none is kept. The ends are
  // still announced, as the two counts show.
  EXPECT_EQ(sender->heldOutcomeCount(), 0u);
  EXPECT_EQ(announced("completed"), 25);
  EXPECT_EQ(announced("failed:vendor says 500"), 25);

  const UUID conversation = newConversation();
  const auto commit = sender->commitMessage("first", conversation);
  loop->complete(conversation);
  main.runUntilIdle();
  // This turn came from a commit whose tracking has not started, so its outcome is held; startTurn
  // then takes it and the count returns to zero.
  EXPECT_EQ(sender->heldOutcomeCount(), 1u);
  auto tracking = spawn(sender->startTurn(*commit));
  main.runUntilIdle();
  EXPECT_TRUE(tracking.isFinished());
  EXPECT_EQ(sender->heldOutcomeCount(), 0u);
  EXPECT_FALSE(sender->isSending());
}

// A server's conversations come and go by the thousand: only the newest whose turns have ended keep
// the turns their ends are filtered by, while one with a turn still going keeps them however old.
TEST_F(MessageSenderTest, OnlyTheNewestEndedConversationsKeepTheirTurnFilters) {
  const UUID going = UUID::random();
  const UUID goingTurn = UUID::random();
  // This turn gets no end until the last part of the test, so its filter has to survive although
  // it is the oldest of all.
  loop->send({AgentLoopEvent::Started{going, goingTurn}});
  const UUID oldest = UUID::random();
  const UUID oldestTurn = UUID::random();
  loop->send({AgentLoopEvent::Started{oldest, oldestTurn}});
  loop->send({AgentLoopEvent::Completed{oldest, oldestTurn}});
  UUID newest;
  UUID newestTurn;
  // Together with the oldest one, 21 more conversations end than the limit allows, so the 21 that
  // ended first lose their filters, the oldest among them.
  for (std::size_t index = 0; index < MessageSender::keptEndedTurnFilters + 20; ++index) {
    newest = UUID::random();
    newestTurn = UUID::random();
    loop->send({AgentLoopEvent::Started{newest, newestTurn}});
    // The loop's turns fail while the others complete, so the counts further down can tell a
    // repeated end of the newest turn from an end of the oldest or the ongoing one.
    loop->send({AgentLoopEvent::Failed{newest, newestTurn, "vendor says 500"}});
  }
  main.runUntilIdle();
  // The limit covers ended conversations; the extra one is the conversation whose turn is still
  // going.
  EXPECT_EQ(sender->filteredConversationCount(), MessageSender::keptEndedTurnFilters + 1);

  // The newest still hears a second end of its turn as no news, and the one still going an end of
  // another turn; the oldest reads its turn's end again as after a restart.
  takeTrail();
  loop->send({AgentLoopEvent::Failed{newest, newestTurn, "vendor says 500"}});
  loop->send({AgentLoopEvent::Completed{going, UUID::random()}});
  main.runUntilIdle();
  EXPECT_EQ(announced("failed:vendor says 500"), 0);
  EXPECT_EQ(announced("completed"), 0);
  loop->send({AgentLoopEvent::Completed{oldest, oldestTurn}});
  loop->send({AgentLoopEvent::Completed{going, goingTurn}});
  main.runUntilIdle();
  // One comes from the oldest conversation, whose forgotten turn is announced a second time, and
  // one from the real end of the ongoing turn.
  EXPECT_EQ(announced("completed"), 2);
}

TEST_F(MessageSenderTest, ASenderLetGoWhileItTracksATurnLeavesNoTrackingWaitingBehind) {
  const UUID conversation = newConversation();
  send("first", conversation);
  sender->commitMessage("second", conversation);
  loop->complete(conversation);  // the second message goes out; nothing awaits its tracking
  main.runUntilIdle();
  // Makes sure that the second turn is being tracked; without it the release below would prove
  // nothing about a waiting task.
  ASSERT_EQ(written(conversation), (Trail{"first", "second"}));

  // A weak reference watches for the destruction. The fixture's pointer has to be the last owner,
  // so neither the tracking task nor the forwarding observer may hold a strong one.
  const std::weak_ptr<MessageSender> released = sender;
  sender.reset();
  ASSERT_TRUE(released.expired()) << "the tracking does not keep the sender alive";
  // The returned count is above zero when the main actor had work to run, here the tracking task
  // that the release woke up.
  EXPECT_GT(main.runUntilIdle(), 0u) << "the tracking task wakes up and ends instead of waiting for good";
  loop->complete(conversation);  // the turn's end finds no sender
  main.runUntilIdle();
}

TEST_F(MessageSenderTest, ASuspendedTurnHoldsTheQueueUntilTheResumedTurnEnds) {
  const UUID conversation = newConversation();
  const auto first = send("first", conversation);
  send("second", conversation);
  loop->suspend(conversation, toolApproval(conversation));
  main.runUntilIdle();
  // Suspension ends the wait of the send but not the hold on the queue: the tool call is still
  // open, so "second" must not slip in before the user's decision.
  EXPECT_TRUE(first.isFinished());
  EXPECT_EQ(queued(conversation), Trail{"second"});
  takeTrail();

  // The request names the suspended call, "userInput:" followed by the id "shell-1" that
  // toolApproval sets, and carries the user's answer.
  auto resumed = spawn(sender->resume(conversation, {"userInput:shell-1", "allow"}));
  main.runUntilIdle();
  EXPECT_EQ(takeTrail(), (Trail{"sending", "started"}));
  loop->complete(conversation);
  main.runUntilIdle();
  // Resuming returns the outcome of the resumed turn, so like a send it stays unfinished until
  // that turn ends.
  EXPECT_EQ(resumed.result(), AgentLoopOutcome::completed());
  EXPECT_EQ(written(conversation), (Trail{"first", "second"}));
  EXPECT_EQ(takeTrail(), (Trail{"completed", "queue", "started"}));

  // The end of the drained message's own turn is announced as well.
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(takeTrail(), (Trail{"completed", "idle"}));
}

TEST_F(MessageSenderTest, AFailedResumeIsAnnouncedAndRethrownWithoutDraining) {
  const UUID conversation = newConversation();
  send("first", conversation);
  send("second", conversation);
  loop->suspend(conversation, toolApproval(conversation));
  main.runUntilIdle();
  takeTrail();

  // Makes the scripted agent loop refuse the next resume.
  loop->resumeError = std::make_exception_ptr(AgentLoopError::invalidResumeRequest());
  auto resumed = spawn(sender->resume(conversation, {"wrong", "allow"}));
  main.runUntilIdle();
  // The exception is stored in the task and comes out when its result is read, after the sender
  // has already announced the failure.
  EXPECT_THROW(resumed.result(), AgentLoopError);
  EXPECT_EQ(takeTrail(),
            (Trail{"sending", "started", "failed:The resume request does not match a suspended tool call.", "idle"}));
  // A refused resume does not count as the end of a turn, so the waiting message stays where it
  // is, unlike after a turn that fails.
  EXPECT_EQ(queued(conversation), Trail{"second"});
}

TEST_F(MessageSenderTest, WithAutomaticRepliesOffASendReturnsAndTheQueueMovesOn) {
  const UUID conversation = newConversation();
  send("first", conversation);
  send("second", conversation);
  send("third", conversation);
  // Switched off after the three sends, so "first" already has its turn and the other two are
  // queued behind it.
  loop->setAutoReplySuppressed(true, conversation);
  takeTrail();

  // The turn of "first" ends; "second" and "third" cause no turn of their own.
  loop->complete(conversation);
  main.runUntilIdle();
  // "second" is written without a turn, so there is no end to wait for and "third" follows at
  // once. If the drain waited for a turn here, the queue would be stuck.
  EXPECT_EQ(written(conversation), (Trail{"first", "second", "third"}));
  EXPECT_EQ(loop->turnsStarted, 1);
  EXPECT_FALSE(sender->isSending());

  const auto alone = send("fourth", conversation);
  EXPECT_TRUE(alone.isFinished());
  EXPECT_FALSE(sender->isSending());
  EXPECT_EQ(loop->turnsStarted, 1);
}

// Stopping

TEST_F(MessageSenderTest, StoppingWithNothingToStopAsksNothingOfTheAgentLoop) {
  // Cancelling works on the selected conversation, so without a selection there is no target.
  sender->cancelCurrentSend();  // nothing selected
  newConversation();
  sender->cancelCurrentSend();  // selected but idle and untracked
  EXPECT_EQ(loop->cancelCalls, 0);
  EXPECT_TRUE(trail.empty());
}

TEST_F(MessageSenderTest, StoppingATrackedTurnEndsItOnceAndSendsOneQueuedMessage) {
  // The agent loop may or may not report a cancel itself, and the result has to be the same in
  // both cases.
  for (const bool loopReportsCancel : {true, false}) {
    SCOPED_TRACE(loopReportsCancel ? "the agent loop reports the cancel" : "the agent loop stays silent");
    loop->reportsCancel = loopReportsCancel;
    const UUID conversation = newConversation();
    const auto first = send("first", conversation);
    send("second", conversation);
    send("third", conversation);
    takeTrail();

    // Reaches the right conversation because creating one also selects it.
    sender->cancelCurrentSend();
    main.runUntilIdle();
    EXPECT_TRUE(first.isFinished());
    // One "cancelled" in both passes: the sender ends the turn without the agent loop's report and
    // does not announce it again when the report comes.
    EXPECT_EQ(takeTrail(), (Trail{"cancelled", "queue", "started"}));
    EXPECT_EQ(written(conversation), (Trail{"first", "second"}));
    // If the stop and the report each drained the queue, "third" would have gone out as well.
    EXPECT_EQ(queued(conversation), Trail{"third"});
    EXPECT_TRUE(sender->isSending());

    // The turn of "second" ends only with its own outcome.
    loop->complete(conversation);
    main.runUntilIdle();
    EXPECT_EQ(written(conversation).back(), "third");
    // Ends the last turn so that the next pass starts idle and with an empty trail.
    loop->complete(conversation);
    main.runUntilIdle();
    EXPECT_FALSE(sender->isSending());
    takeTrail();
  }
}

// Deleted conversations

TEST_F(MessageSenderTest, ADeletedConversationsQueueIsDroppedAndItIsRefusedForTheRestOfTheRun) {
  const UUID conversation = newConversation();
  const auto first = send("first", conversation);
  send("second", conversation);
  takeTrail();

  conversations->deleteConversation(conversation);
  main.runUntilIdle();
  // Deleting ends the tracking, so the send does not wait for a turn whose conversation is gone.
  EXPECT_TRUE(first.isFinished());
  EXPECT_TRUE(sender->pendingMessages(conversation).empty());
  // No outcome is announced at this point, just the dropped queue and the cleared sending flag;
  // the turn's own end follows later.
  EXPECT_EQ(takeTrail(), (Trail{"queue", "idle"}));

  // Its turn ending later drains nothing; it takes no commit, no turn and no restored message.
  loop->complete(conversation);
  // Checked before the main actor runs again: the end is announced during the call to complete
  // itself.
  EXPECT_EQ(takeTrail(), Trail{"completed"});
  EXPECT_EQ(sender->commitMessage("later", conversation), std::nullopt);
  sender->restorePendingMessages({pending(conversation, "restored")});
  // A commit result made by hand, for a deleted conversation. Its tracking has to return at once,
  // as no turn will ever end it.
  auto tracking = spawn(sender->startTurn({.conversationID = conversation, .userMessageID = UUID::random()}));
  main.runUntilIdle();
  EXPECT_TRUE(tracking.isFinished());
  EXPECT_EQ(written(conversation), Trail{"first"});
  EXPECT_TRUE(sender->pendingMessageSnapshot().empty());
  EXPECT_EQ(takeTrail(), Trail{});
}

// Queues

TEST_F(MessageSenderTest, QueueRemovalRestoreAndSnapshot) {
  // Fixed ids instead of random ones, because the snapshot is ordered by conversation and the test
  // needs to know that 0A sorts before B1.
  const UUID low = *UUID::parse("0A000000-0000-4000-8000-000000000000");
  const UUID high = *UUID::parse("B1000000-0000-4000-8000-000000000000");
  sender->restorePendingMessages({});
  EXPECT_EQ(takeTrail(), Trail{});

  const auto a = pending(high, "a"), b = pending(low, "b"), c = pending(high, "c");
  sender->restorePendingMessages({a, b, c});
  // Three messages but two conversations: a restore announces once per queue that it changes, not
  // once per message.
  EXPECT_EQ(takeTrail(), (Trail{"queue", "queue"}));
  // The low conversation comes first although its message was restored between the other two;
  // within a conversation "a" stays ahead of "c".
  EXPECT_EQ(sender->pendingMessageSnapshot(), (std::vector{b, a, c}));

  sender->removePendingMessage(UUID::random(), high);  // no such entry: announced all the same
  EXPECT_EQ(queued(high), (Trail{"a", "c"}));
  // Removes the last entry of this queue and the queue with it, so repeating the call finds
  // nothing.
  sender->removePendingMessage(b.id, low);
  sender->removePendingMessage(b.id, low);  // the queue is gone: nothing to announce
  EXPECT_EQ(takeTrail(), (Trail{"queue", "queue"}));
  EXPECT_EQ(sender->pendingMessageSnapshot(), (std::vector{a, c}));
}

// Composer, reads and observers

TEST_F(MessageSenderTest, ComposerChangesAreAnnouncedOnlyWhenTheyChangeSomething) {
  const auto staged = image();
  sender->addPendingImageAttachment(staged);
  sender->addPendingImageAttachment(staged);  // no duplicate check
  // Removal goes by id and takes both copies, which leaves nothing for the second removal and the
  // clearing that follow.
  sender->removePendingImageAttachment(staged.id);
  sender->removePendingImageAttachment(staged.id);
  sender->clearPendingImageAttachments();
  sender->addPendingFileAttachment(file());
  sender->clearPendingFileAttachments();
  sender->clearPendingFileAttachments();
  // Two for adding the image twice, one for removing it, one for adding the file and one for
  // clearing it. The other three calls change nothing and stay silent.
  EXPECT_EQ(announced("attachments"), 5);
  EXPECT_TRUE(sender->pendingImageAttachments().empty());
}

TEST_F(MessageSenderTest, AttachmentReadsReportTheirBatch) {
  auto idle = spawn(sender->waitForAttachmentReads());
  // Lets the first wait finish while nothing is being read, so that the batch begun next cannot
  // affect its result.
  main.runUntilIdle();
  sender->beginAttachmentRead();
  auto waiting = spawn(sender->waitForAttachmentReads());
  main.runUntilIdle();
  EXPECT_FALSE(waiting.isFinished());
  // Marks the whole batch. Waiters hear of it when the last read ends, so the wait above stays
  // suspended until the next call.
  sender->markAttachmentReadFailed();
  sender->endAttachmentRead();
  main.runUntilIdle();
  EXPECT_TRUE(idle.result());
  EXPECT_FALSE(waiting.result());

  auto afterFailure = spawn(sender->waitForAttachmentReads());  // nothing in flight: true
  sender->endAttachmentRead();                                  // never begun: nothing
  main.runUntilIdle();
  EXPECT_TRUE(afterFailure.result());
  // The unmatched end does not push the counter below zero; otherwise the next read would bring it
  // to 0 and look finished.
  EXPECT_EQ(sender->attachmentReadCount(), 0);

  sender->beginAttachmentRead();  // a new batch forgets the failure
  auto next = spawn(sender->waitForAttachmentReads());
  main.runUntilIdle();
  sender->endAttachmentRead();
  main.runUntilIdle();
  EXPECT_TRUE(next.result());
  EXPECT_TRUE(trail.empty());
}

TEST_F(MessageSenderTest, SendingStateObserversAreHeldWeaklyAndCancelOnce) {
  std::vector<bool> heard;
  auto kept = sender->addSendingStateObserver([&](bool sending) { heard.push_back(sending); });
  auto released = sender->addSendingStateObserver([&](bool) { ADD_FAILURE() << "a released observer was called"; });
  // The sender holds observers weakly, so dropping the handle unregisters this one before any
  // change is reported.
  released.reset();
  const UUID conversation = newConversation();
  send("first", conversation);
  // Cancelled while the turn is running, so the change back to idle goes unheard and the list ends
  // with a single true. The second cancel does nothing.
  kept->cancel();
  kept->cancel();
  loop->complete(conversation);
  main.runUntilIdle();
  EXPECT_EQ(heard, std::vector<bool>{true});
}

// The three observers that fill the snapshots: the agent loop's turns, the sender's sending marks
// and the tool manager's calls and jobs.
#include <gtest/gtest.h>

#include "ConversationStateTests/StateTestSupport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationState/AgentLoopStateObserver.hpp"
#include "PluginConversationState/MessageSenderStateObserver.hpp"
#include "PluginConversationState/ToolManagerStateObserver.hpp"
#include "Support/LogCapture.hpp"

using namespace state_test;
using namespace kivo::provider_conversation_state;
using kivo::platform::foundation::Date;
using kivo::plugin_conversation_state::AgentLoopStateObserver;
using kivo::plugin_conversation_state::ConversationStateProvider;
using kivo::plugin_conversation_state::MessageSenderStateObserver;
using kivo::plugin_conversation_state::ToolManagerStateObserver;
using kivo::provider_message_sender::MessageSenderEvent;
using kivo::provider_tool_manager::BatchToolResult;
using kivo::provider_tool_manager::ToolJob;
using kivo::provider_tool_manager::ToolJobEvent;
using kivo::provider_tool_manager::ToolJobStatus;
using kivo::provider_tool_manager::ToolManagerEvent;
using Update = ConversationStateProvider::Update;

namespace {

// Gives each observer under test a real state provider to write to and counts what that provider
// announces. The derived fixtures add a fake event source and the observer between the two, so an
// event sent to the source ends up in the snapshot returned by state(). Comparing the announcement
// count before and after an event shows whether it was dropped, which the snapshot alone can't
// tell from an update that changed nothing visible.
class ObserverTest : public ::testing::Test {
 protected:
  ObserverTest() {
    // The provider is built by its member initializer before this body runs, so the count covers
    // updates made by the derived fixtures and the tests.
    handle = provider->addObserver([this](const ConversationStateEvent&) { ++announcements; });
  }
  // Reads id at the time of the call, so a test that assigns a new id moves on to a fresh
  // snapshot.
  ConversationStateSnapshot state() const { return provider->snapshot(id); }

  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<ConversationStateProvider> provider = std::make_shared<ConversationStateProvider>();
  std::shared_ptr<ConversationStateObserverHandle> handle;
  int announcements = 0;
  UUID id = UUID::random();
  UUID turnA = UUID::random();
  UUID turnB = UUID::random();
};

// Places the observer between a fake loop and the provider. The loop serves as event source and
// also as the live state that the observer consults, through its states, turns, suspensions and
// failures tables.
class AgentLoopObserverTest : public ObserverTest {
 protected:
  void send(AgentLoopEvent::Payload payload) { loop->send(AgentLoopEvent{std::move(payload)}); }

  std::shared_ptr<FakeAgentLoop> loop = std::make_shared<FakeAgentLoop>();
  // Needs loop above it and the provider of the base class, both of which are built earlier.
  std::shared_ptr<AgentLoopStateObserver> observer = AgentLoopStateObserver::make(loop, provider);
  kivo::test::LogCapture log{kivo::test::LogCapture::subsystem("com.vorlane.kivo.plugin.conversation-state")};
};

}  // namespace

TEST_F(AgentLoopObserverTest, AStartSetsARunningTurnAndWinsOverAnyEarlierTurn) {
  // No turn is known for the conversation yet, so this failure isn't stale and its error is
  // recorded.
  send(AgentLoopEvent::Failed{id, turnA, "first"});
  ASSERT_EQ(state().lastError, "first");
  // Adds job counts, so that the start below has both an error and job activity to clear.
  provider->update(id, Update{.jobActivity = ConversationJobActivity{2, 1, "x", std::nullopt}});

  // Compares the whole snapshot: the new turn and its running state are set, while the error and
  // the job activity left by turn A are gone.
  send(AgentLoopEvent::Started{id, turnB});
  EXPECT_EQ(state(), (ConversationStateSnapshot{id, turnB, AgentLoopState::running, ConversationToolState::idle,
                                                ConversationAuthorizationState::none, ConversationActivity::thinking,
                                                ConversationJobActivity::empty(), std::nullopt}));

  // Events of the old turn are dropped without an announcement.
  const auto before = announcements;
  // The snapshot now belongs to turn B, so an end reported for turn A must not finish it or leave
  // the error "late" behind.
  send(AgentLoopEvent::Completed{id, turnA});
  send(AgentLoopEvent::Failed{id, turnA, "late"});
  EXPECT_EQ(announcements, before);
  EXPECT_EQ(state().agentLoopState, AgentLoopState::running);
}

TEST_F(AgentLoopObserverTest, TheTransitionsOfOneTurn) {
  send(AgentLoopEvent::Started{id, turnA});
  send(AgentLoopEvent::ToolCallsReceived{id, turnA, UUID::random(), {}});
  EXPECT_EQ(state().toolState, ConversationToolState::executing);
  EXPECT_EQ(state().activity, ConversationActivity::executingTool);
  // A model response changes the activity back to thinking but leaves the tool state alone, so the
  // two fields differ from here until the failure.
  send(AgentLoopEvent::LLMResponseReceived{id, turnA, {}});
  EXPECT_EQ(state().toolState, ConversationToolState::executing);
  EXPECT_EQ(state().activity, ConversationActivity::thinking);

  // Failing closes the tool state as completed although no tool result was reported, and it clears
  // the activity, so nothing still looks busy after the turn.
  send(AgentLoopEvent::Failed{id, turnA, "no route"});
  EXPECT_EQ(state().agentLoopState, AgentLoopState::failed);
  EXPECT_EQ(state().toolState, ConversationToolState::completed);
  EXPECT_EQ(state().activity, std::nullopt);
  EXPECT_EQ(state().lastError, "no route");
  EXPECT_EQ(log.texts("AgentLoopStateObserver").size(), 1u);
  EXPECT_NE(log.texts("AgentLoopStateObserver")
                .front()
                .find("AgentLoop failed conversation=" + id.uuidString() + ": no route"),
            std::string::npos);

  // The fake loop holds no failure record for this conversation, and a failure of unknown kind is
  // logged as an error.
  EXPECT_EQ(log.records().front().level, kivo::platform::log::Level::error);

  // A cancel without a turn id is never dropped and keeps the turn.
  send(AgentLoopEvent::Cancelled{id, std::nullopt});
  // Cancelling replaces the failed state but keeps the turn id and the last error.
  EXPECT_EQ(state().agentLoopState, AgentLoopState::cancelled);
  EXPECT_EQ(state().turnID, turnA);
  EXPECT_EQ(state().lastError, "no route");

  // Completion of an unknown conversation applies.
  const auto other = UUID::random();
  // A conversation without a snapshot has no turn to compare with, so the event can't be stale and
  // is applied.
  send(AgentLoopEvent::Completed{other, turnB});
  EXPECT_EQ(provider->snapshot(other).agentLoopState, AgentLoopState::completed);
  EXPECT_EQ(provider->snapshot(other).activity, std::nullopt);
}

TEST_F(AgentLoopObserverTest, ASuspensionCountsOnlyWhenTheLiveLoopStillWaitsOnIt) {
  send(AgentLoopEvent::Started{id, turnA});
  // The kind inside this JSON decides later whether authorization is required.
  const auto approval = AgentLoopSuspension::userInput(id, "call-1", R"({"kind":"approval","command":"rm"})");
  // Its kind is a number instead of a string, so it must be read as a suspension that asks for no
  // approval.
  const auto plain = AgentLoopSuspension{"plain-1", id, std::nullopt, "other", R"({"kind":7})"};

  // Describes what the live loop reports while the same event is sent: its state, its turn and the
  // suspension it waits on, with nullopt for none.
  struct Case {
    const char* name;
    AgentLoopState liveState;
    UUID liveTurn;
    std::optional<std::string> pendingID;
  };
  // Each entry breaks one condition and meets the other two where it can, so a refusal points at a
  // single check. The event names turn A and the approval, and the loop must agree on suspended,
  // turn A and that suspension id.
  const std::vector<Case> refused{
      {"loop not suspended", AgentLoopState::running, turnA, approval.suspensionID},
      {"another turn", AgentLoopState::suspended, turnB, approval.suspensionID},
      {"another suspension", AgentLoopState::suspended, turnA, std::string("other")},
      {"no suspension", AgentLoopState::suspended, turnA, std::nullopt},
  };
  for (const auto& [name, liveState, liveTurn, pendingID] : refused) {
    loop->states[id] = liveState;
    loop->turns[id] = liveTurn;
    // Removes what the previous round stored; otherwise the case without a suspension would still
    // find one.
    loop->suspensions.erase(id);
    if (pendingID) {
      // A copy that differs from the approval in its id alone, so a mismatch can't come from
      // another field.
      auto pending = approval;
      pending.suspensionID = *pendingID;
      loop->suspensions[id] = pending;
    }
    send(AgentLoopEvent::Suspended{id, turnA, approval});
    // Running is left over from the start at the top, so it shows that the suspension was not
    // taken over.
    EXPECT_EQ(state().agentLoopState, AgentLoopState::running) << name;
  }

  // State, turn and suspension id now all agree with the event, so this one is accepted.
  loop->states[id] = AgentLoopState::suspended;
  loop->turns[id] = turnA;
  loop->suspensions[id] = plain;
  send(AgentLoopEvent::Suspended{id, turnA, plain});
  EXPECT_EQ(state().agentLoopState, AgentLoopState::suspended);
  EXPECT_EQ(state().toolState, ConversationToolState::suspended);
  EXPECT_EQ(state().activity, ConversationActivity::waitingForUser);
  // The suspension waits for the user, yet its kind isn't an approval, so no authorization is
  // asked for.
  EXPECT_EQ(state().authorizationState, ConversationAuthorizationState::none);

  // The loop has to hold the approval before the event is sent, since the observer compares the
  // two ids as the event arrives.
  loop->suspensions[id] = approval;
  send(AgentLoopEvent::Suspended{id, turnA, approval});
  EXPECT_EQ(state().authorizationState, ConversationAuthorizationState::required);
}

TEST_F(AgentLoopObserverTest, AReleasedOrCancelledObserverChangesNothing) {
  // The fixture still owns the observer, so it is cancel() and not destruction that removes it
  // from the loop.
  observer->cancel();
  EXPECT_EQ(loop->observerCount(), 0u);
  auto second = AgentLoopStateObserver::make(loop, provider);
  // Dropping the last owner must end the observation too, without a call to cancel().
  second.reset();
  // Both observers are gone by now, so a start that would otherwise set a running turn causes no
  // announcement.
  send(AgentLoopEvent::Started{id, turnA});
  EXPECT_EQ(announcements, 0);
}

TEST_F(ObserverTest, TheSenderMarksSendingAndClearsItWhenTheTurnEnds) {
  // Driven through process() directly, so no sender is needed to produce the events.
  auto observer = std::make_shared<MessageSenderStateObserver>(provider);
  // Sets a finished turn and an error beforehand, to show at the end that the sender's events
  // leave both fields alone.
  provider->update(id, Update{.agentLoopState = AgentLoopState::completed, .lastError = "kept"});
  observer->process({MessageSenderEvent::Started{id}});
  EXPECT_EQ(state().activity, ConversationActivity::sending);

  const auto before = announcements;
  // A suspended outcome isn't the end of the turn, so the sending mark stays. The two events after
  // it concern queues and attachments and don't touch the snapshot either.
  observer->process({MessageSenderEvent::TurnCompleted{id, AgentLoopOutcome::suspended("s")}});
  observer->process({MessageSenderEvent::PendingMessagesChanged{id}});
  observer->process({MessageSenderEvent::AttachmentsChanged{}});
  EXPECT_EQ(announcements, before);
  EXPECT_EQ(state().activity, ConversationActivity::sending);

  observer->process({MessageSenderEvent::TurnCompleted{id, AgentLoopOutcome::completed()}});
  EXPECT_EQ(state().activity, std::nullopt);
  observer->process({MessageSenderEvent::Started{id}});
  // Clears the activity and nothing else: "boom" doesn't replace "kept", and the loop state stays
  // completed.
  observer->process({MessageSenderEvent::TurnFailed{id, "boom"}});
  EXPECT_EQ(state().activity, std::nullopt);
  EXPECT_EQ(state().lastError, "kept");
  EXPECT_EQ(state().agentLoopState, AgentLoopState::completed);
}

namespace {

// Feeds job and tool events to the observer through a fake manager. The observer keeps a table of
// jobs for each conversation and derives counts, tool state and activity from it, so many tests
// send another job just to have these worked out again.
class ToolObserverTest : public ObserverTest {
 protected:
  // Times are seconds since the reference date. The name comes from the id, so job "1" is called
  // "tool-1", which is what a snapshot shows when there is no description.
  ToolJob job(const std::string& jobID, std::optional<UUID> turn, ToolJobStatus status, double updated,
              double created = 0, std::optional<std::string> description = std::nullopt) {
    ToolJob made;
    made.id = jobID;
    made.conversationID = id;
    made.turnID = turn;
    made.toolCall.name = "tool-" + jobID;
    made.toolCall.displayDescription = std::move(description);
    made.status = status;
    made.createdAt = Date::fromTimeIntervalSinceReferenceDate(created);
    made.updatedAt = Date::fromTimeIntervalSinceReferenceDate(updated);
    return made;
  }
  // Used for later changes of a job as well: a job with a known id replaces its entry instead of
  // adding one, so its old status no longer counts.
  void apply(const ToolJob& made) { tools->send(ToolJobEvent{ToolJobEvent::Created{made}}); }
  // Writes the running turn straight into the provider. Without it the loop counts as idle and a
  // running job shows no activity.
  void running() { provider->update(id, Update{.turnID = turnA, .agentLoopState = AgentLoopState::running}); }

  std::shared_ptr<EventToolManager> tools = std::make_shared<EventToolManager>();
  std::shared_ptr<ToolManagerStateObserver> observer = ToolManagerStateObserver::make(*tools, provider);
};

}  // namespace

TEST_F(ToolObserverTest, TheFirstJobOfATurnFillsTheCountsAndTheTurn) {
  apply(job("1", turnA, ToolJobStatus::running, 5));
  // One job in the table, one of them running, its name as the description and its update time of
  // 5.
  EXPECT_EQ(state().jobActivity,
            (ConversationJobActivity{1, 1, "tool-1", Date::fromTimeIntervalSinceReferenceDate(5)}));
  // The snapshot had no turn, so it takes over the one the job carries.
  EXPECT_EQ(state().turnID, turnA);
  EXPECT_EQ(state().toolState, ConversationToolState::executing);
  EXPECT_EQ(state().activity, std::nullopt);  // the loop is idle

  // The event brings the finished job along, and its id is known already, so the total stays 1
  // while the running count falls to 0.
  tools->send(ToolJobEvent{ToolJobEvent::Completed{"1", {}, job("1", turnA, ToolJobStatus::completed, 6)}});
  EXPECT_EQ(state().jobActivity.currentJobCount, 1);
  EXPECT_EQ(state().jobActivity.runningJobCount, 0);
  EXPECT_EQ(state().toolState, ConversationToolState::completed);
}

TEST_F(ToolObserverTest, ATurnBoundaryResetsTheTableAndAStaleTurnIsIgnored) {
  apply(job("1", turnA, ToolJobStatus::running, 1));
  apply(job("2", turnA, ToolJobStatus::running, 2));
  EXPECT_EQ(state().jobActivity.currentJobCount, 2);

  // Moves the conversation to turn B behind the observer's back; its table still holds the two
  // jobs of turn A.
  provider->update(id, Update{.turnID = turnB});
  const auto before = announcements;
  // Turn A is no longer current, so this job neither joins the table nor causes an announcement,
  // and the count remains 2.
  apply(job("3", turnA, ToolJobStatus::running, 3));
  EXPECT_EQ(announcements, before);
  EXPECT_EQ(state().jobActivity.currentJobCount, 2);

  // The first job of turn B clears the old table before it is added, so the count is 1 and not 3.
  apply(job("4", turnB, ToolJobStatus::queued, 4));
  EXPECT_EQ(state().jobActivity.currentJobCount, 1);
}

TEST_F(ToolObserverTest, TheRecentJobIsTheLatestUnfinishedOne) {
  struct Case {
    const char* name;
    std::vector<ToolJob> jobs;
    std::string recent;
  };
  // Unfinished jobs come before finished ones, then the later update wins, then the later
  // creation. In the first case a is updated at 3 and beats b at 2 although b was created later;
  // in the second, b finished at 9 but loses to a, which is still running since 1. An empty
  // description is still a description and isn't replaced by the tool name.
  const std::vector<Case> cases{
      {"older job updated last",
       {job("a", turnA, ToolJobStatus::running, 1, 0), job("b", turnA, ToolJobStatus::running, 2, 5),
        job("a", turnA, ToolJobStatus::running, 3, 0)},
       "tool-a"},
      {"finished job does not displace an unfinished one",
       {job("a", turnA, ToolJobStatus::running, 1), job("b", turnA, ToolJobStatus::completed, 9)},
       "tool-a"},
      {"all finished: the latest",
       {job("a", turnA, ToolJobStatus::failed, 1), job("b", turnA, ToolJobStatus::completed, 2)},
       "tool-b"},
      {"equal update: later creation wins",
       {job("a", turnA, ToolJobStatus::running, 4, 1), job("b", turnA, ToolJobStatus::running, 4, 2)},
       "tool-b"},
      {"description over name", {job("a", turnA, ToolJobStatus::running, 1, 0, "List files")}, "List files"},
      {"empty description counts", {job("a", turnA, ToolJobStatus::running, 1, 0, "")}, ""},
  };
  for (const auto& [name, jobs, recent] : cases) {
    // A new conversation for each case, so that it starts with an empty table.
    id = UUID::random();
    for (const auto& made : jobs) {
      auto copy = made;
      // The jobs were made while the cases were listed and carry the id of that moment, so each
      // has to be moved to the new conversation.
      copy.conversationID = id;
      apply(copy);
    }
    EXPECT_EQ(state().jobActivity.recentJobDescription, recent) << name;
  }
}

TEST_F(ToolObserverTest, WaitingJobsAndApprovalRequestsShowAsWaitingForUser) {
  // The activity follows the jobs only while the loop runs, so the turn must be running first.
  running();
  apply(job("1", turnA, ToolJobStatus::waitingForUser, 1));
  EXPECT_EQ(state().toolState, ConversationToolState::suspended);
  EXPECT_EQ(state().activity, ConversationActivity::waitingForUser);

  // The observer remembers the turn that waits for approval, and this outlasts the job events that
  // follow.
  tools->send(ToolManagerEvent{ToolManagerEvent::AuthorizationRequired{id, turnA, {}}});
  EXPECT_EQ(state().authorizationState, ConversationAuthorizationState::required);
  apply(job("1", turnA, ToolJobStatus::completed, 2));
  apply(job("2", turnA, ToolJobStatus::running, 3));
  // An open approval outranks a running job in the activity, while the tool state is taken from
  // the jobs alone and shows executing.
  EXPECT_EQ(state().activity, ConversationActivity::waitingForUser);
  EXPECT_EQ(state().toolState, ConversationToolState::executing);

  // A start of the same turn keeps the approval turn; one of another turn drops it.
  tools->send(ToolManagerEvent{ToolManagerEvent::Started{id, turnA, {}}});
  // Sent to have the activity worked out again, which shows whether the approval is still
  // remembered.
  apply(job("2", turnA, ToolJobStatus::running, 4));
  EXPECT_EQ(state().activity, ConversationActivity::waitingForUser);
  // A start without a turn id doesn't match turn A, so it ends the approval as one of another turn
  // would.
  tools->send(ToolManagerEvent{ToolManagerEvent::Started{id, std::nullopt, {}}});
  apply(job("2", turnA, ToolJobStatus::running, 5));
  EXPECT_EQ(state().activity, ConversationActivity::executingTool);
}

TEST_F(ToolObserverTest, BatchesAndAuthorizedCallsEndTheApprovalTurn) {
  running();
  tools->send(ToolManagerEvent{ToolManagerEvent::AuthorizationRequired{id, turnA, {}}});
  // One of the two results still needs the user, so the batch completes the tool state but leaves
  // the conversation waiting.
  tools->send(ToolManagerEvent{ToolManagerEvent::BatchCompleted{
      id, turnA, {}, {BatchToolResult::executed({}), BatchToolResult::needsUserResponse("{}")}}});
  EXPECT_EQ(state().toolState, ConversationToolState::completed);
  EXPECT_EQ(state().activity, ConversationActivity::waitingForUser);
  // A job event that follows must not wipe the waiting mark, so the approval has to be remembered
  // beyond the batch.
  apply(job("1", turnA, ToolJobStatus::completed, 1));
  EXPECT_EQ(state().activity, ConversationActivity::waitingForUser);

  // No result needs the user this time, which ends the approval.
  tools->send(ToolManagerEvent{ToolManagerEvent::BatchCompleted{id, turnA, {}, {BatchToolResult::executed({})}}});
  EXPECT_EQ(state().activity, std::nullopt);
  // Working the state out again must not bring the waiting mark back.
  apply(job("1", turnA, ToolJobStatus::completed, 2));
  EXPECT_EQ(state().activity, std::nullopt);

  tools->send(ToolManagerEvent{ToolManagerEvent::AuthorizationRequired{id, turnA, {}}});
  // Finishing the authorized calls clears both the authorization state and the activity, without a
  // batch event.
  tools->send(ToolManagerEvent{ToolManagerEvent::AuthorizedCompleted{id, turnA, {}, {}}});
  EXPECT_EQ(state().authorizationState, ConversationAuthorizationState::none);
  EXPECT_EQ(state().activity, std::nullopt);

  const auto before = announcements;
  // This event names no conversation, so there is no snapshot to update.
  tools->send(ToolManagerEvent{ToolManagerEvent::ToolsChanged{}});
  EXPECT_EQ(announcements, before);
}

// Job tables of conversations whose jobs, loop and approvals are all over go beyond the newest
// keptJobTables; a running loop, a running job or an outstanding approval keeps its table whatever
// its age, so that its counts go on from where they were.
TEST_F(ToolObserverTest, OnlyTheNewestIdleJobTablesAreKept) {
  // The helper job() fills in the fixture's id, so the conversation is replaced afterwards. The
  // turn is A throughout, so no table is reset by a change of turn.
  const auto jobOf = [this](UUID conversation, const std::string& jobID, ToolJobStatus status, double updated) {
    auto made = job(jobID, turnA, status, updated);
    made.conversationID = conversation;
    return made;
  };
  // Has to be the fixture's id, because running() marks that conversation.
  const UUID looping = id;
  const UUID jobRunning = UUID::random();
  const UUID approving = UUID::random();
  running();
  apply(jobOf(looping, "1", ToolJobStatus::completed, 1));
  apply(jobOf(jobRunning, "1", ToolJobStatus::running, 1));
  // Its job is finished and its loop isn't running, so the approval opened on the next line is the
  // one reason to keep this table.
  apply(jobOf(approving, "1", ToolJobStatus::completed, 1));
  tools->send(ToolManagerEvent{ToolManagerEvent::AuthorizationRequired{approving, turnA, {}}});

  std::vector<UUID> idle;
  // With the three tables above, this makes keptJobTables + 13 in all, so 13 of the idle ones have
  // to go. All carry the same update time, so age can't be judged by the dates of their jobs.
  for (std::size_t index = 0; index < ToolManagerStateObserver::keptJobTables + 10; ++index) {
    idle.push_back(UUID::random());
    apply(jobOf(idle.back(), "1", ToolJobStatus::completed, 1));
  }
  // The three tables that must be kept count towards the limit and aren't held on top of it.
  EXPECT_EQ(observer->trackedConversationCount(), ToolManagerStateObserver::keptJobTables);

  // The kept tables go on counting; a dropped one starts again.
  struct Case {
    const char* name;
    UUID conversation;
    std::int64_t jobs;
  };
  for (const auto& c : {Case{"running loop", looping, 2}, Case{"running job", jobRunning, 2},
                        Case{"open approval", approving, 2}, Case{"newest idle", idle.back(), 2},
                        Case{"oldest idle", idle.front(), 1}}) {
    SCOPED_TRACE(c.name);
    // Adds a second job to tell the tables apart: a kept one goes from 1 to 2, while a dropped one
    // starts again and shows 1.
    apply(jobOf(c.conversation, "2", ToolJobStatus::completed, 2));
    EXPECT_EQ(provider->snapshot(c.conversation).jobActivity.currentJobCount, c.jobs);
  }
}

TEST_F(ToolObserverTest, RestoredJobsAreAppliedOneByOneAndStopEndsBothSubscriptions) {
  tools->send(ToolJobEvent{
      ToolJobEvent::Restored{{job("1", turnA, ToolJobStatus::running, 1), job("2", turnA, ToolJobStatus::queued, 2),
                              job("3", turnA, ToolJobStatus::completed, 3)}}});
  // One announcement per restored job, not one for the whole event.
  EXPECT_EQ(announcements, 3);
  EXPECT_EQ(state().jobActivity.currentJobCount, 3);
  // The queued job counts as running along with the running one; the completed one adds to the
  // total alone.
  EXPECT_EQ(state().jobActivity.runningJobCount, 2);

  EXPECT_EQ(observer->trackedConversationCount(), 1u);
  // Drops the table at once, without waiting for the limit on kept tables.
  observer->forgetConversation(id);
  EXPECT_EQ(observer->trackedConversationCount(), 0u);

  observer->stop();
  EXPECT_EQ(tools->observerCount(), 0u);
}

// A failure of a passing kind is retried, and only a retry that gives up is an error; the others
// end the turn and are errors at once.
TEST_F(AgentLoopObserverTest, OnlyAFailureThatIsNotRetriedIsLoggedAsAnError) {
  using Kind = kivo::provider_agent_loop::AgentLoopFailure::Kind;
  using kivo::platform::log::Level;
  // Pairs the failure recorded in the loop with the expected log level; nullopt means that nothing
  // is recorded.
  struct Case {
    const char* name;
    std::optional<Kind> kind;
    Level level;
  };
  for (const auto& c :
       {Case{"a busy server", Kind::server, Level::info}, Case{"a stalled stream", Kind::timeout, Level::info},
        Case{"a refused key", Kind::authentication, Level::error},
        Case{"no failure recorded", std::nullopt, Level::error}}) {
    SCOPED_TRACE(c.name);
    const UUID conversation = UUID::random();
    // Recorded before the event goes out, because the observer looks the kind up while handling
    // it. The event's own text is "why" in each case, so it can't decide the level.
    if (c.kind) loop->failures[conversation] = {.kind = *c.kind, .message = "why"};
    const auto before = log.records().size();
    send(AgentLoopEvent::Failed{conversation, UUID::random(), "why"});
    const auto records = log.records();
    // Exactly one record per failure, so back() below is the one written for this case.
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().level, c.level);
  }
}

// The state service: the idle snapshot, the merge update with its activity rule, removal and the
// observers that stay until cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationState/ConversationStateProvider.hpp"

using namespace kivo::provider_conversation_state;
using kivo::platform::foundation::UUID;
using kivo::plugin_conversation_state::ConversationStateProvider;
using kivo::provider_agent_loop::AgentLoopState;
using Update = ConversationStateProvider::Update;

namespace {

// The constructor subscribes a recorder before a test can do anything, so events holds what the
// provider announced from the start, in order, and the recorder precedes observers a test adds.
class ProviderTest : public ::testing::Test {
 protected:
  ProviderTest() {
    recording = provider.addObserver([this](const ConversationStateEvent& event) { events.push_back(event); });
  }

  kivo::platform::async::ScopedMainActor main;
  ConversationStateProvider provider;
  std::vector<ConversationStateEvent> events;
  std::shared_ptr<ConversationStateObserverHandle> recording;
  UUID id = UUID::random();
};

}  // namespace

// Reading and storing are kept apart: snapshot() makes up an idle value for an unknown id and
// leaves states() empty, while an update stores an entry even if it changes nothing.
TEST_F(ProviderTest, AnUnknownConversationReadsIdleWithoutBeingStored) {
  EXPECT_EQ(provider.snapshot(id), ConversationStateSnapshot::idle(id));
  EXPECT_TRUE(provider.states().empty());

  // Two empty updates give two events, so observers are told of each update and not just of real
  // differences.
  provider.update(id, Update{});
  provider.update(id, Update{});
  EXPECT_EQ(provider.states().at(id), ConversationStateSnapshot::idle(id));
  EXPECT_EQ(events, (std::vector{ConversationStateEvent::updated(id), ConversationStateEvent::updated(id)}));
}

// Each case uses a fresh conversation, so the loop state and activity of one row cannot leak into
// the next. With a completed loop, executingTool is dropped but sending is kept, since a message
// can be on its way while no turn runs.
TEST_F(ProviderTest, AnActivityIsStoredOnlyWithARunningOrSuspendedLoopExceptSending) {
  struct Case {
    AgentLoopState loop;
    ConversationActivity activity;
    bool kept;
  };
  const std::vector<Case> cases{
      {AgentLoopState::idle, ConversationActivity::thinking, false},
      {AgentLoopState::idle, ConversationActivity::sending, true},
      {AgentLoopState::completed, ConversationActivity::executingTool, false},
      {AgentLoopState::completed, ConversationActivity::sending, true},
      {AgentLoopState::suspended, ConversationActivity::executingTool, true},
      {AgentLoopState::running, ConversationActivity::waitingForUser, true},
  };
  for (const auto& [loop, activity, kept] : cases) {
    const auto conversation = UUID::random();
    provider.update(conversation, Update{.agentLoopState = loop, .activity = activity});
    EXPECT_EQ(provider.snapshot(conversation).activity.has_value(), kept)
        << toString(loop) << " " << toString(activity);
  }

  // A kept activity is dropped when the loop later leaves running.
  provider.update(id,
                  Update{.agentLoopState = AgentLoopState::running, .activity = ConversationActivity::executingTool});
  // This update does not mention the activity. It still goes, because the rule is applied to the
  // merged snapshot and not just to the fields passed in.
  provider.update(id, Update{.agentLoopState = AgentLoopState::completed});
  EXPECT_EQ(provider.snapshot(id).activity, std::nullopt);
}

// The second update sets a value and its clear flag together, and the flag has to win for both the
// activity and the error.
TEST_F(ProviderTest, ClearFlagsWinAndTheTurnIsNeverCleared) {
  const auto turn = UUID::random();
  provider.update(id, Update{.turnID = turn,
                             .agentLoopState = AgentLoopState::running,
                             .activity = ConversationActivity::thinking,
                             .lastError = "boom"});
  provider.update(id, Update{.activity = ConversationActivity::executingTool,
                             .clearActivity = true,
                             .lastError = "again",
                             .clearLastError = true});
  const auto stored = provider.snapshot(id);
  EXPECT_EQ(stored.turnID, turn);
  EXPECT_EQ(stored.activity, std::nullopt);
  EXPECT_EQ(stored.lastError, std::nullopt);
  // The loop is still running, so the activity above went because of its flag and not because of
  // the rule about loops at rest.
  EXPECT_EQ(stored.agentLoopState, AgentLoopState::running);
}

TEST_F(ProviderTest, RemovalAnnouncesOnceAndTheNextUpdateStartsFromIdle) {
  provider.update(id, Update{.agentLoopState = AgentLoopState::failed, .lastError = "x"});
  // Forgets the update's own event, so the comparison below sees the removals alone.
  events.clear();
  provider.removeState(id);
  // Nothing is stored for the id any more, so this second call must stay silent.
  provider.removeState(id);
  EXPECT_EQ(events, std::vector{ConversationStateEvent::removed(id)});
  // An empty update shows that neither the failed state nor the error survived the removal; a
  // merge onto old values would bring them back.
  provider.update(id, Update{});
  EXPECT_EQ(provider.snapshot(id), ConversationStateSnapshot::idle(id));
}

// Snapshots at rest are limited to keptRestingSnapshots and the one stored longest ago goes first;
// busy ones are neither dropped nor counted. The test stores five busy conversations, then one
// more at rest than the limit allows.
TEST_F(ProviderTest, OnlyTheNewestSnapshotsAtRestAreKeptAndWhatIsStillGoingOnStays) {
  // What is still going on stays however many conversations come to rest after it.
  struct Case {
    const char* what;
    Update change;
  };
  // Each row is busy for one reason of its own. Sending and the approval have an idle loop, and
  // the job row has a completed one, so looking at the loop state alone would wrongly count these
  // three as at rest.
  const std::vector<Case> goingOn{
      {"running", Update{.agentLoopState = AgentLoopState::running}},
      {"suspended", Update{.agentLoopState = AgentLoopState::suspended}},
      {"sending", Update{.activity = ConversationActivity::sending}},
      {"a running job", Update{.agentLoopState = AgentLoopState::completed,
                               .jobActivity = ConversationJobActivity{1, 1, "job", std::nullopt}}},
      {"an approval asked for", Update{.authorizationState = ConversationAuthorizationState::required}},
  };
  std::vector<UUID> busy;
  for (const auto& entry : goingOn) {
    busy.push_back(UUID::random());
    provider.update(busy.back(), entry.change);
  }
  // The first conversation to come to rest ends before all the others.
  provider.update(id, Update{.turnID = UUID::random(), .agentLoopState = AgentLoopState::failed, .lastError = "x"});
  std::vector<UUID> rested;
  // With a limit of N, the failed conversation above is the first at rest and these N follow it.
  // That makes N + 1, so exactly the first has to go.
  for (std::size_t i = 0; i < ConversationStateProvider::keptRestingSnapshots; ++i) {
    rested.push_back(UUID::random());
    provider.update(rested.back(), Update{.turnID = UUID::random(), .agentLoopState = AgentLoopState::completed});
  }

  const auto states = provider.states();
  // The busy entries come on top of the limit: 5 + N in all.
  EXPECT_EQ(states.size(), busy.size() + rested.size());
  EXPECT_FALSE(states.contains(id));
  EXPECT_EQ(provider.snapshot(id), ConversationStateSnapshot::idle(id));
  // Being pushed out is announced like an explicit removal, so observers can drop what they hold
  // for the conversation.
  EXPECT_NE(std::find(events.begin(), events.end(), ConversationStateEvent::removed(id)), events.end());
  for (std::size_t i = 0; i < busy.size(); ++i) EXPECT_TRUE(states.contains(busy[i])) << goingOn[i].what;
  for (const auto& conversation : rested) EXPECT_EQ(states.at(conversation).agentLoopState, AgentLoopState::completed);

  // Stored again, the oldest at rest is the newest: the next to go is the one after it.
  provider.update(rested.front(), Update{});
  provider.update(UUID::random(), Update{.agentLoopState = AgentLoopState::completed});
  EXPECT_TRUE(provider.states().contains(rested.front()));
  EXPECT_FALSE(provider.states().contains(rested[1]));
}

// Four observers are called in the order they were added: the recorder, the canceller, the one it
// cancels, and one whose handle is dropped at once.
TEST_F(ProviderTest, ObserversStayUntilCancelledEvenWhenCancelledDuringADelivery) {
  int released = 0;
  int cancelledLater = 0;
  std::shared_ptr<ConversationStateObserverHandle> later;
  // The first observer (registered first, called first) cancels the one after it.
  auto canceller = provider.addObserver([&](const ConversationStateEvent&) {
    // The canceller is registered before later has a value, hence the null check. It runs again on
    // the second update, so it also cancels a handle that is already cancelled.
    if (later) later->cancel();
  });
  later = provider.addObserver([&](const ConversationStateEvent&) { ++cancelledLater; });
  {
    // The handle dies at the end of this block but the observer stays subscribed, so released
    // reaches 2 after the two updates. Letting go of a handle is not a cancellation.
    auto dropped = provider.addObserver([&](const ConversationStateEvent& event) {
      ++released;
      // Inside a callback the change is already visible.
      EXPECT_EQ(provider.snapshot(event.conversationID).lastError, "seen");
    });
  }
  provider.update(id, Update{.lastError = "seen"});
  // Leaves the error untouched, so the check for "seen" inside the callback holds for this
  // delivery too.
  provider.update(id, Update{});
  // Zero even for the first update: an observer cancelled during a delivery is skipped in that
  // same delivery if its turn has not come.
  EXPECT_EQ(cancelledLater, 0);
  EXPECT_EQ(released, 2);
  later->cancel();

  recording->cancel();
  // A second cancel has no further effect, and the update below adds nothing to events.
  recording->cancel();
  const auto before = events.size();
  provider.update(id, Update{});
  EXPECT_EQ(events.size(), before);
}

// The steps build on one another for a single conversation, so their order matters and each
// expected snapshot includes what earlier steps left behind.
TEST_F(ProviderTest, EachChangeReadsBackWholeWithTheFieldsItLeftAsTheyWere) {
  using kivo::platform::foundation::Date;
  const auto turn = UUID::random();
  const auto next = UUID::random();
  const ConversationJobActivity jobs{3, 1, "write_file notes.txt", Date::fromTimeIntervalSince1970(1'740'816'930.5)};
  const ConversationJobActivity oneJob{1, 0, std::nullopt, std::nullopt};
  // Starts from idle and applies the listed fields, so a field missing from a step's list is
  // expected to have its idle value, not its previous one.
  const auto expect = [&](auto change) {
    auto snapshot = ConversationStateSnapshot::idle(id);
    change(snapshot);
    return snapshot;
  };
  const struct {
    Update change;
    ConversationStateSnapshot expected;
  } steps[] = {
      {Update{.turnID = turn,
              .agentLoopState = AgentLoopState::suspended,
              .toolState = ConversationToolState::suspended,
              .authorizationState = ConversationAuthorizationState::required,
              .activity = ConversationActivity::waitingForUser,
              .jobActivity = jobs,
              .lastError = "boom"},
       expect([&](auto& s) {
         s.turnID = turn;
         s.agentLoopState = AgentLoopState::suspended;
         s.toolState = ConversationToolState::suspended;
         s.authorizationState = ConversationAuthorizationState::required;
         s.activity = ConversationActivity::waitingForUser;
         s.jobActivity = jobs;
         s.lastError = "boom";
       })},
      // The jobs emptied and the error cleared: nothing of them is left.
      {Update{.agentLoopState = AgentLoopState::cancelled,
              .toolState = ConversationToolState::completed,
              .jobActivity = ConversationJobActivity::empty(),
              .clearLastError = true},
       expect([&](auto& s) {
         // The activity is absent although the update did not clear it: waitingForUser cannot stay
         // with a cancelled loop.
         s.turnID = turn;
         s.agentLoopState = AgentLoopState::cancelled;
         s.toolState = ConversationToolState::completed;
         s.authorizationState = ConversationAuthorizationState::required;
       })},
      {Update{.lastError = "again"},
       expect([&](auto& s) {
         s.turnID = turn;
         s.agentLoopState = AgentLoopState::cancelled;
         s.toolState = ConversationToolState::completed;
         s.authorizationState = ConversationAuthorizationState::required;
         s.lastError = "again";
       })},
      {Update{.turnID = next,
              .agentLoopState = AgentLoopState::running,
              .toolState = ConversationToolState::executing,
              .authorizationState = ConversationAuthorizationState::none,
              .activity = ConversationActivity::executingTool,
              .jobActivity = oneJob},
       expect([&](auto& s) {
         // The authorization state is back to none, which is the idle value and so is not listed.
         // The error from the step before is carried over.
         s.turnID = next;
         s.agentLoopState = AgentLoopState::running;
         s.toolState = ConversationToolState::executing;
         s.activity = ConversationActivity::executingTool;
         s.jobActivity = oneJob;
         s.lastError = "again";
       })},
      {Update{.agentLoopState = AgentLoopState::failed, .activity = ConversationActivity::sending, .clearLastError = true},
       expect([&](auto& s) {
         // Sending is kept although the loop has failed, and the tool state and job stay because
         // the update does not name them.
         s.turnID = next;
         s.agentLoopState = AgentLoopState::failed;
         s.toolState = ConversationToolState::executing;
         s.activity = ConversationActivity::sending;
         s.jobActivity = oneJob;
       })},
      {Update{.agentLoopState = AgentLoopState::completed, .toolState = ConversationToolState::idle,
              .jobActivity = ConversationJobActivity::empty(), .clearActivity = true},
       expect([&](auto& s) {
         // Sending would outlast a completed loop, so this step needs clearActivity to get rid of
         // it. Turn and loop state are all that still differs from idle.
         s.turnID = next;
         s.agentLoopState = AgentLoopState::completed;
       })},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    provider.update(id, steps[i].change);
    EXPECT_EQ(provider.snapshot(id), steps[i].expected) << "step " << i;
    // The single read and the full map must agree, so a stored value cannot differ from the one
    // handed out.
    EXPECT_EQ(provider.states().at(id), steps[i].expected) << "step " << i;
  }
}

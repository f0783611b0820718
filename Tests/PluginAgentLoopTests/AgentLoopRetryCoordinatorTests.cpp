/*
 * Drives the retry coordinator through failures, waits, cancels and turn starts on a hand-advanced
 * clock, so delays of up to a minute take no real time. A test stores a failure in the fake loop
 * and passes a failed event to the coordinator, whose retry then stops in the injected sleep until
 * the test advances the clock. The outcome is read from what the fakes and callbacks recorded:
 * turn ids retried, messages appended, seconds waited and lifecycle events. The fake loop
 * publishes no events, so a test must itself hand over the started or progress event that would
 * follow a retry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "PluginAgentLoopRetry/AgentLoopRetryCoordinator.hpp"
#include "ProviderMessage/Message.hpp"

using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::UUID;
using kivo::plugin_agent_loop_retry::AgentLoopRetryCapability;
using kivo::plugin_agent_loop_retry::AgentLoopRetryCoordinator;
using kivo::plugin_agent_loop_retry::AgentLoopRetryEvent;
using kivo::plugin_agent_loop_retry::AgentLoopRetryMessageCapability;
using kivo::plugin_agent_loop_retry::AgentLoopRetryObserverHandle;
using kivo::provider_agent_loop::AgentLoopFailure;
using kivo::provider_agent_loop::AgentLoopOutcome;
using kivo::provider_agent_loop::AgentLoopRetryLifecycleEvent;
using kivo::provider_agent_loop::AgentLoopState;
using kivo::provider_message::Message;

namespace {

// An agent loop whose last failure and state the test sets; retries are only counted.
class FakeLoop final : public AgentLoopRetryCapability {
 public:
  // Must be set before the failed event is handled, because the event carries only ids and the
  // kind, message and delay are found here.
  std::optional<AgentLoopFailure> failure;
  AgentLoopState loopState_ = AgentLoopState::failed;
  std::vector<UUID> retried;

  std::shared_ptr<AgentLoopRetryObserverHandle> observeEvents(
      std::function<void(const AgentLoopRetryEvent&)>) override {
    return std::make_shared<kivo::platform::observation::NoopObservationHandle>();
  }
  std::shared_ptr<AgentLoopRetryObserverHandle> observeConversationDeletions(std::function<void(UUID)>) override {
    return std::make_shared<kivo::platform::observation::NoopObservationHandle>();
  }
  std::optional<AgentLoopFailure> lastFailure(UUID) const override { return failure; }
  AgentLoopState loopState(UUID) const override { return loopState_; }
  bool conversationExists(UUID) const override { return true; }
  Task<AgentLoopOutcome> retryFailedTurn(UUID, UUID turnID) override {
    retried.push_back(turnID);
    // The failed outcome does not count as a new failure: three retries that end this way still
    // leave three lifecycle events. The next attempt begins only when a test calls fail again.
    co_return AgentLoopOutcome::failed("again");
  }
};

class Rows final : public AgentLoopRetryMessageCapability {
 public:
  std::vector<Message> rows;
  void append(Message message, UUID) override { rows.push_back(std::move(message)); }
};

// Member order matters. The executor comes first so that it exists before the coordinator is made
// and outlives the fixture's other members, and the vectors precede the coordinator because its
// callbacks write to them through this.
struct RetryCoordinatorTest : ::testing::Test {
  ScopedMainActor main;
  std::shared_ptr<FakeLoop> loop = std::make_shared<FakeLoop>();
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::vector<double> waits;
  std::vector<AgentLoopRetryLifecycleEvent> lifecycle;
  std::shared_ptr<AgentLoopRetryCoordinator> coordinator = AgentLoopRetryCoordinator::make(
      loop, rows, 3,
      [this](double seconds) -> Task<void> {
        // Recorded before suspending, so a test can check the chosen delay while the retry is
        // still waiting.
        waits.push_back(seconds);
        co_await kivo::platform::async::sleepFor(std::chrono::duration<double>(seconds));
      },
      [this](const AgentLoopRetryLifecycleEvent& event) { lifecycle.push_back(event); });
  UUID conversation = UUID::random();
  UUID turn = UUID::random();

  void fail(AgentLoopFailure::Kind kind, std::optional<double> retryAfter = std::nullopt,
            std::string message = "busy") {
    loop->failure = AgentLoopFailure{.kind = kind, .message = std::move(message), .retryAfterSeconds = retryAfter};
    coordinator->handle({AgentLoopRetryEvent::Kind::failed, conversation, turn});
    // Lets the retry run up to its sleep without moving the clock; afterwards the delay is
    // recorded but has not passed.
    main.runUntilIdle();
  }
  // A failure that asks for no delay, and the back-off before its retry (at most 4 s) run out.
  void failAndRetry(AgentLoopFailure::Kind kind, std::string message = "busy") {
    fail(kind, std::nullopt, std::move(message));
    main.advance(std::chrono::seconds(4));
  }
};

}  // namespace

TEST_F(RetryCoordinatorTest, AServersDelayIsWaitedForAtMostAMinute) {
  fail(AgentLoopFailure::Kind::rateLimited, 600);
  ASSERT_EQ(rows->rows.size(), 1u);
  // The message keeps the 600 seconds the server asked for, while the wait itself is cut to 60.
  EXPECT_EQ(rows->rows[0].metadata.at("agentLoopRetryRetryAfter"), "600");
  EXPECT_EQ(waits, std::vector<double>{60});
  // Stopping one second short shows that the retry is not early; the next second completes the 60.
  main.advance(std::chrono::seconds(59));
  EXPECT_TRUE(loop->retried.empty());
  main.advance(std::chrono::seconds(1));
  EXPECT_EQ(loop->retried, std::vector<UUID>{turn});
}

TEST_F(RetryCoordinatorTest, ACancelDuringTheWaitEndsTheRetry) {
  fail(AgentLoopFailure::Kind::server, 5);
  ASSERT_TRUE(coordinator->isRetrying(conversation));
  coordinator->cancelRetry(conversation);
  // Goes well past the 5 second delay, so a retry that had survived the cancel would show up in
  // the list.
  main.advance(std::chrono::seconds(10));
  EXPECT_TRUE(loop->retried.empty());
  EXPECT_FALSE(coordinator->isRetrying(conversation));
  // The single event dates from the scheduling: a cancel is not reported as giving up.
  EXPECT_TRUE(lifecycle.size() == 1 && lifecycle[0].as<AgentLoopRetryLifecycleEvent::Scheduled>());
}

TEST_F(RetryCoordinatorTest, AFailureThatAsksForNoDelayWaitsAGrowingBackOff) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    failAndRetry(AgentLoopFailure::Kind::server);
    // Reports the same turn id as the failed one, so the coordinator takes it as its own retry and
    // the count carries on to the next attempt.
    coordinator->handle({AgentLoopRetryEvent::Kind::started, conversation, turn});
  }
  ASSERT_EQ(waits.size(), 3u);
  for (std::size_t index = 0; index < waits.size(); ++index) {
    SCOPED_TRACE(index);
    // The cap doubles per attempt, 1, 2 and 4 seconds, and the wait lies in its upper half: the
    // third falls from 2 up to, but not including, 4.
    const double cap = static_cast<double>(1 << index);
    EXPECT_GE(waits[index], cap / 2);
    EXPECT_LT(waits[index], cap);
  }
  EXPECT_EQ(loop->retried.size(), 3u);
  ASSERT_EQ(lifecycle.size(), 3u);
  EXPECT_EQ(lifecycle[2],
            (AgentLoopRetryLifecycleEvent{AgentLoopRetryLifecycleEvent::Scheduled{conversation, 3, 3, "busy"}}));
  // With a limit of 3, the fourth failure in a row schedules nothing and ends in GaveUp.
  fail(AgentLoopFailure::Kind::server);
  EXPECT_TRUE(lifecycle.back().as<AgentLoopRetryLifecycleEvent::GaveUp>());
  EXPECT_EQ(loop->retried.size(), 3u);
}

TEST_F(RetryCoordinatorTest, ProgressStartsTheCountAgainAndAnotherTurnDropsTheRetry) {
  failAndRetry(AgentLoopFailure::Kind::network);
  ASSERT_EQ(loop->retried.size(), 1u);
  coordinator->handle({AgentLoopRetryEvent::Kind::started, conversation, turn});
  // Without this event the next failure would count as attempt 2, since a started event alone does
  // not reset the count.
  coordinator->handle({AgentLoopRetryEvent::Kind::progressReceived, conversation, std::nullopt});
  failAndRetry(AgentLoopFailure::Kind::timeout, "");
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[1].metadata.at("agentLoopRetryAttempt"), "1") << "the answer in between reset the count";
  EXPECT_EQ(rows->rows[1].content, "Retrying (1/3): timeout") << "an empty message gives the kind as reason";
  // The stored reason stays empty as received; only the visible text falls back to the kind.
  EXPECT_EQ(rows->rows[1].metadata.at("agentLoopRetryReason"), "");

  // A retry scheduled with a delay is dropped by a turn the retry did not start.
  fail(AgentLoopFailure::Kind::server, 5);
  // A random id stands for a turn begun by someone else while the retry is still in its 5 second
  // wait.
  coordinator->handle({AgentLoopRetryEvent::Kind::started, conversation, UUID::random()});
  main.advance(std::chrono::seconds(10));
  EXPECT_EQ(loop->retried.size(), 2u);
  EXPECT_FALSE(coordinator->isRetrying(conversation));
}

TEST_F(RetryCoordinatorTest, AFailureThatIsNotTransientGivesUpOnlyDuringARetry) {
  // No retry is under way yet, so there is nothing to give up and no event is sent.
  fail(AgentLoopFailure::Kind::authentication);
  EXPECT_TRUE(lifecycle.empty());
  failAndRetry(AgentLoopFailure::Kind::network);
  coordinator->handle({AgentLoopRetryEvent::Kind::started, conversation, turn});
  // The same sort of permanent failure now arrives in the retried turn, so the retry ends with
  // GaveUp carrying this failure's message, although only one of the three attempts was used.
  fail(AgentLoopFailure::Kind::contextLimit, std::nullopt, "too long");
  ASSERT_FALSE(lifecycle.empty());
  EXPECT_EQ(lifecycle.back(),
            (AgentLoopRetryLifecycleEvent{AgentLoopRetryLifecycleEvent::GaveUp{conversation, "too long"}}));
  EXPECT_FALSE(coordinator->isRetrying(conversation));
}

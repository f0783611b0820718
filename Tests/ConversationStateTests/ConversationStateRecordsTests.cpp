// The conversation-state records: raw texts, the job activity's JSON form and the derived flags.
#include <gtest/gtest.h>

#include "Platform/Json/Json.hpp"
#include "ProviderConversationState/ConversationStateRecords.hpp"

using namespace kivo::provider_conversation_state;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_agent_loop::AgentLoopState;

// Matching is case-sensitive and an unknown or empty text gives no value. Decoding from JSON is
// stricter: the same kind of mismatch throws, as "Idle" does.
TEST(ConversationStateRecords, RawTextsMatchExactly) {
  EXPECT_EQ(conversationToolStateFromString("completed"), ConversationToolState::completed);
  EXPECT_EQ(conversationActivityFromString("executingTool"), ConversationActivity::executingTool);
  EXPECT_EQ(conversationActivityFromString("Thinking"), std::nullopt);
  EXPECT_EQ(conversationAuthorizationStateFromString(""), std::nullopt);
  EXPECT_EQ(toString(ConversationActivity::waitingForUser), "waitingForUser");
  EXPECT_EQ(nlohmann::json(ConversationAuthorizationState::required), "required");
  EXPECT_THROW(nlohmann::json("Idle").get<ConversationToolState>(), kivo::platform::json::JsonError);
}

// Decoding ignores unknown keys such as "x" but fails when currentJobCount is missing; there is no
// fallback to 0. Encoding leaves absent optionals out instead of writing null.
TEST(ConversationStateRecords, JobActivityJsonWritesOptionalsOnlyWhenPresentAndRequiresTheCounts) {
  const auto decoded =
      kivo::platform::json::parse(R"({"currentJobCount":2,"runningJobCount":1,"x":3})").get<ConversationJobActivity>();
  EXPECT_EQ(decoded, (ConversationJobActivity{2, 1, std::nullopt, std::nullopt}));
  EXPECT_THROW(kivo::platform::json::parse(R"({"runningJobCount":1})").get<ConversationJobActivity>(),
               kivo::platform::json::JsonError);
  EXPECT_EQ(kivo::platform::json::dump(nlohmann::json(ConversationJobActivity{2, 1, std::nullopt, std::nullopt})),
            R"({"currentJobCount":2,"runningJobCount":1})");

  const ConversationJobActivity full{3, 0, "ls", Date::fromTimeIntervalSinceReferenceDate(12.5)};
  // Both optionals are set, and the half second in the date has to survive the round trip.
  EXPECT_EQ(nlohmann::json(full).get<ConversationJobActivity>(), full);
  const auto nulls = kivo::platform::json::parse(
      R"({"currentJobCount":0,"runningJobCount":0,"recentJobDescription":null,"recentJobUpdatedAt":null})");
  // An explicit null reads the same as a missing key.
  EXPECT_EQ(nulls.get<ConversationJobActivity>(), ConversationJobActivity::empty());
}

TEST(ConversationStateRecords, FlagsAndEquality) {
  auto snapshot = ConversationStateSnapshot::idle(UUID::random());
  snapshot.agentLoopState = AgentLoopState::suspended;
  // A suspended loop counts as busy without counting as running, so the two flags are not
  // interchangeable.
  EXPECT_TRUE(snapshot.isBusy());
  EXPECT_FALSE(snapshot.isRunning());
  snapshot.agentLoopState = AgentLoopState::failed;
  EXPECT_FALSE(snapshot.isBusy());
  // Having jobs depends on the current count, the first number; a running count of 1 with 0
  // current jobs does not make it true.
  EXPECT_FALSE((ConversationJobActivity{0, 1, std::nullopt, std::nullopt}.hasJobs()));

  auto later = snapshot;
  later.jobActivity.recentJobUpdatedAt = Date::fromTimeIntervalSinceReferenceDate(1);
  auto earlier = snapshot;
  earlier.jobActivity.recentJobUpdatedAt = Date::fromTimeIntervalSinceReferenceDate(0);
  // The snapshots differ by one second in the job's update time, and that alone makes them
  // unequal.
  EXPECT_NE(later, earlier);
  auto emptyError = snapshot;
  emptyError.lastError = "";
  // An empty error text is still an error that is present, so it is not equal to having none.
  EXPECT_NE(emptyError, snapshot);
  const auto id = UUID::random();
  EXPECT_NE(ConversationStateEvent::updated(id), ConversationStateEvent::removed(id));
}

/*
 * Checks three stages of a background task's notice: its text, the user message that carries it,
 * and the moment it is added to the conversation. The text and message tests call free functions
 * on hand-built records, while the coordinator tests run real tasks through a registry and read
 * the notices back from a message manager. A stub agent loop decides whether a conversation is
 * idle, busy or suppressed, which settles if a notice goes out at once or is held. The coordinator
 * tests run the main actor until idle before they look at the messages.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BackgroundTasks/BackgroundTaskNotificationCoordinator.hpp"
#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "BackgroundTasksTestSupport.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::background_tasks {
namespace {

using background_tasks_test::await;
using platform::foundation::UUID;
using provider_message::Message;

// An agent loop whose turn and suppression state the test sets.
class StubAgentLoop final : public provider_agent_loop::AgentLoopProviding {
 public:
  // Conversations listed here count as busy, so the coordinator holds their notices back until a
  // turn ends.
  std::set<UUID> activeTurns;
  // Kept apart from the active turns because a conversation can be both busy and suppressed, and
  // the two states lead to different waiting lists.
  std::set<UUID> suppressed;

  // Completes at once and adds no message, so the messages a test finds are the notices alone.
  Task<provider_agent_loop::AgentLoopOutcome> runTurn(UUID) override {
    co_return provider_agent_loop::AgentLoopOutcome::completed();
  }
  Task<provider_agent_loop::AgentLoopOutcome> resume(provider_agent_loop::AgentTurnResumeRequest, UUID) override {
    co_return provider_agent_loop::AgentLoopOutcome::completed();
  }
  void cancel(UUID) override {}
  provider_agent_loop::AgentLoopState state(UUID) const override { return provider_agent_loop::AgentLoopState::idle; }
  std::optional<provider_agent_loop::AgentLoopSuspension> pendingSuspension(UUID) const override {
    return std::nullopt;
  }
  bool hasActiveTurn(UUID id) const override { return activeTurns.contains(id); }
  std::optional<UUID> currentTurnID(UUID) const override { return std::nullopt; }
  bool isAutoReplySuppressed(UUID id) const override { return suppressed.contains(id); }
  void setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding>) override {}
};

// Path and process identifier are fixed so that the expected texts can spell them out. An empty
// exit code stands for a task that has none, as the stopped, interrupted and running rows do.
BackgroundTaskRecord finishedRecord(std::string id, UUID conversation, BackgroundTaskStatus status,
                                    std::optional<std::int32_t> exitCode, std::string command = "make") {
  return BackgroundTaskRecord{.id = std::move(id),
                              .conversationID = conversation,
                              .command = std::move(command),
                              .outputPath = "/data/background-tasks/T.log",
                              .processIdentifier = 42,
                              .status = status,
                              .exitCode = exitCode};
}

TEST(BackgroundTaskNoticeTextTest, NamesTheStatusExitCodeAndTailAndClosesByTheKindOfTask) {
  const UUID conversation = UUID::random();
  // Starts with the full stop that ends the status sentence, so each row below supplies only the
  // words before it.
  const std::string opening = ".\nOutput file: /data/background-tasks/T.log";
  const std::string readFile = "\n\nUse read_file on the output file path to see the full output.";
  // Replaces the read_file hint when a sub-agent's conclusion is quoted: the text is already in
  // the notice, so the agent is told to pass it on instead of opening the file.
  const std::string relay =
      "\n\nRelay the conclusion above to the user; it has not been shown to them. Do not read or poll the output "
      "file, and do not re-dispatch the same task.";
  struct Case {
    BackgroundTaskRecord record;
    std::string tail;
    std::string expected;
  };
  // The exit code line appears only when there is a code, and the output section only when the
  // tail is not empty. The tail is quoted as it stands: "boom\n" keeps its line break, so three
  // line breaks precede the closing hint. The last row is a sub-agent command with nothing to
  // quote, and it closes with the read_file hint rather than the relay text.
  const std::vector<Case> cases{
      {finishedRecord("T", conversation, BackgroundTaskStatus::completed, 0), "",
       "Background task T completed successfully" + opening + "\nExit code: 0" + readFile},
      {finishedRecord("T", conversation, BackgroundTaskStatus::failed, -9), "boom\n",
       "Background task T failed" + opening + "\nExit code: -9\n\nLast output:\nboom\n" + readFile},
      {finishedRecord("T", conversation, BackgroundTaskStatus::stopped, std::nullopt), "partial",
       "Background task T was stopped" + opening + "\n\nLast output:\npartial" + readFile},
      {finishedRecord("T", conversation, BackgroundTaskStatus::interrupted, std::nullopt), "",
       "Background task T was interrupted" + opening + readFile},
      {finishedRecord("T", conversation, BackgroundTaskStatus::running, std::nullopt), "",
       "Background task T is still running" + opening + readFile},
      {finishedRecord("T", conversation, BackgroundTaskStatus::completed, 0, "run_subagent:review"), "Looks good.",
       "Background task T completed successfully" + opening + "\nExit code: 0\n\nSubagent conclusion:\nLooks good." +
           relay},
      {finishedRecord("T", conversation, BackgroundTaskStatus::completed, 0, "run_subagent"), "",
       "Background task T completed successfully" + opening + "\nExit code: 0" + readFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(backgroundTaskNoticeText(c.record, c.tail), c.expected);
  }
}

TEST(BackgroundTaskNoticeTextTest, TheNoticeIsAMarkedUserMessageOfTheTasksConversation) {
  const UUID conversation = UUID::random();
  const auto stopped = backgroundTaskNoticeMessage(
      finishedRecord("T", conversation, BackgroundTaskStatus::stopped, std::nullopt), "tail");
  EXPECT_EQ(stopped.role, provider_message::MessageRole::user);
  EXPECT_EQ(stopped.conversationID, conversation);
  // The notice arises outside a turn, so it carries no turn identifier.
  EXPECT_EQ(stopped.turnID, std::nullopt);
  EXPECT_FALSE(stopped.isError);
  // The whole map is compared, so an added or renamed key fails here. A missing exit code is
  // stored as an empty string under its key, not left out.
  EXPECT_EQ(stopped.metadata, (provider_message::MessageMetadata{
                                  {"kivo.backgroundNotification", "1"},
                                  {"kivo.backgroundTaskID", "T"},
                                  {"kivo.backgroundTaskStatus", "stopped"},
                                  {"kivo.backgroundTaskExitCode", ""},
                                  {"kivo.backgroundTaskOutputPath", "/data/background-tasks/T.log"},
                              }));
  EXPECT_TRUE(isBackgroundTaskNotification(stopped));
  EXPECT_EQ(backgroundTaskNoticeMessage(finishedRecord("T", conversation, BackgroundTaskStatus::failed, -1), "")
                .metadata.at("kivo.backgroundTaskExitCode"),
            "-1");

  // Only the exact value "1" marks a notice. Another value that reads as true is refused just like
  // a missing key.
  Message other = stopped;
  other.metadata["kivo.backgroundNotification"] = "true";
  EXPECT_FALSE(isBackgroundTaskNotification(other));
  other.metadata.erase("kivo.backgroundNotification");
  EXPECT_FALSE(isBackgroundTaskNotification(other));
}

TEST(BackgroundTaskNoticeTextTest, TheCardReadsItsFieldsBackAndFallsBackWithoutATaskOrStatus) {
  const auto notice =
      backgroundTaskNoticeMessage(finishedRecord("T", UUID::random(), BackgroundTaskStatus::failed, -3), "");
  // Reads back what the message builder wrote, so the two functions must agree on key names,
  // status words and number format.
  EXPECT_EQ(backgroundTaskNoticeFields(notice),
            (BackgroundTaskNoticeFields{"T", BackgroundTaskStatus::failed, -3, "/data/background-tasks/T.log"}));

  // The whole string must be a number that fits 32 signed bits, with at most one sign. 2147483648
  // is one above the largest value and reads as none, while -2147483648 is the smallest and still
  // fits. Leading spaces, trailing letters and a lone sign also read as none.
  struct Case {
    std::string exitCode;
    std::optional<std::int32_t> read;
  };
  for (const Case& c : {Case{"0", 0}, Case{"+7", 7}, Case{"-2147483648", INT32_MIN}, Case{"2147483648", std::nullopt},
                        Case{"", std::nullopt}, Case{"12a", std::nullopt}, Case{" 1", std::nullopt},
                        Case{"+-1", std::nullopt}, Case{"+", std::nullopt}}) {
    SCOPED_TRACE(c.exitCode);
    Message message = notice;
    message.metadata["kivo.backgroundTaskExitCode"] = c.exitCode;
    // An unreadable exit code empties just that field; the other fields are still returned, which
    // is why the result can be dereferenced here.
    EXPECT_EQ(backgroundTaskNoticeFields(message)->exitCode, c.read);
  }

  // Exit code and output path are optional: without their keys the fields keep their default
  // values.
  Message bare = notice;
  bare.metadata.erase("kivo.backgroundTaskExitCode");
  bare.metadata.erase("kivo.backgroundTaskOutputPath");
  EXPECT_EQ(backgroundTaskNoticeFields(bare), (BackgroundTaskNoticeFields{"T", BackgroundTaskStatus::failed}));
  // Task identifier and status are required, and without a usable one there are no fields at all.
  // An empty identifier is as bad as a missing one, and status words are case-sensitive. A row
  // without a value erases the key.
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::optional<std::string>>>{{"kivo.backgroundTaskID", std::nullopt},
                                                                       {"kivo.backgroundTaskID", ""},
                                                                       {"kivo.backgroundTaskStatus", std::nullopt},
                                                                       {"kivo.backgroundTaskStatus", "Completed"}}) {
    Message unusable = notice;
    if (value) {
      unusable.metadata[key] = *value;
    } else {
      unusable.metadata.erase(key);
    }
    EXPECT_EQ(backgroundTaskNoticeFields(unusable), std::nullopt) << key;
  }
}

// Members are built in the order declared, so the agent loop, messages and registry must stay
// above the coordinator that takes them. The main actor comes first and so outlives them all.
class BackgroundTaskNotificationCoordinatorTest : public ::testing::Test {
 protected:
  platform::async::ScopedMainActor main;
  std::shared_ptr<StubAgentLoop> agentLoop = std::make_shared<StubAgentLoop>();
  std::shared_ptr<provider_message::DefaultMessageManager> messages =
      std::make_shared<provider_message::DefaultMessageManager>();
  std::shared_ptr<BackgroundTaskRegistry> registry = BackgroundTaskRegistry::make(test::makeTempDirectory("notices"));
  std::shared_ptr<BackgroundTaskNotificationCoordinator> coordinator =
      BackgroundTaskNotificationCoordinator::make(agentLoop, messages, registry);
  UUID conversation = UUID::random();

  // A task of the registry that wrote `output` and ended with `exitCode`.
  BackgroundTaskRecord finishedTask(const std::string& command, const std::string& output, int exitCode = 0,
                                    std::optional<UUID> conversationID = std::nullopt) {
    // Runs the registry's full sequence of begin, output and finish. The record is read only after
    // the finish, so it holds the final status and exit code that the coordinator is handed.
    const std::string id = registry->makeTaskID();
    await(main, registry->beginTask(id, conversationID.value_or(conversation), command));
    await(main, registry->appendOutput(id, output));
    await(main, registry->finish(id, exitCode));
    return *await(main, registry->record(id));
  }

  // Lists the notices in message order. The lookup throws for a message without the task key, so
  // it suits only conversations that hold nothing but notices.
  std::vector<std::string> noticeTaskIDs(std::optional<UUID> conversationID = std::nullopt) {
    std::vector<std::string> ids;
    for (const auto& message : messages->messages(conversationID.value_or(conversation))) {
      ids.push_back(message.metadata.at("kivo.backgroundTaskID"));
    }
    return ids;
  }
};

TEST_F(BackgroundTaskNotificationCoordinatorTest, AnIdleConversationGetsOneNoticeWithTheTailOfTheOutput) {
  // 3000 characters against a quoted tail of 2000: the notice must hold all of the y's and not one
  // x.
  const std::string output = std::string(1000, 'x') + std::string(2000, 'y');
  const auto record = finishedTask("make", output, 2);
  coordinator->handleFinishedTask(record);
  // The same task reported twice must still give a single notice.
  coordinator->handleFinishedTask(record);
  main.runUntilIdle();

  const auto notices = messages->messages(conversation);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].content, backgroundTaskNoticeText(record, std::string(2000, 'y')));
  EXPECT_EQ(notices[0].metadata.at("kivo.backgroundTaskStatus"), "failed");
  EXPECT_EQ(notices[0].metadata.at("kivo.backgroundTaskExitCode"), "2");

  // A sub-agent task quotes more; a coordinator without a registry quotes nothing.
  const std::string conclusion = std::string(500, 'a') + std::string(12000, 'b');
  const auto subagent = finishedTask("run_subagent:review", conclusion);
  coordinator->handleFinishedTask(subagent);
  // Shares the loop and the messages, so its notice lands in the same conversation. The task did
  // write "files", but without a registry there is nowhere to read it from and the tail stays
  // empty.
  auto withoutRegistry = BackgroundTaskNotificationCoordinator::make(agentLoop, messages, nullptr);
  const auto quiet = finishedTask("ls", "files");
  withoutRegistry->handleFinishedTask(quiet);
  main.runUntilIdle();
  const auto all = messages->messages(conversation);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].content, backgroundTaskNoticeText(subagent, std::string(12000, 'b')));
  EXPECT_EQ(all[2].content, backgroundTaskNoticeText(quiet, ""));
}

TEST_F(BackgroundTaskNotificationCoordinatorTest, ABusyConversationGetsItsNoticesInOrderAfterItsNextCompletedTurn) {
  const UUID other = UUID::random();
  agentLoop->activeTurns = {conversation, other};
  const auto first = finishedTask("one", "1");
  const auto second = finishedTask("two", "2");
  const auto elsewhere = finishedTask("three", "3", 0, other);
  // The other conversation's task is put between the two, so releasing by position instead of by
  // conversation would show up in the order below.
  coordinator->handleFinishedTask(first);
  coordinator->handleFinishedTask(elsewhere);
  coordinator->handleFinishedTask(second);
  main.runUntilIdle();
  EXPECT_TRUE(noticeTaskIDs().empty());
  EXPECT_EQ(coordinator->pendingNotifications().size(), 3u);

  agentLoop->activeTurns.erase(conversation);
  // One finished turn releases both notices of this conversation, in the order their tasks were
  // handed over. The other conversation is still busy, so its record stays pending.
  coordinator->handleTurnFinished(conversation);
  main.runUntilIdle();
  EXPECT_EQ(noticeTaskIDs(), (std::vector<std::string>{first.id, second.id}));
  ASSERT_EQ(coordinator->pendingNotifications().size(), 1u);
  EXPECT_EQ(coordinator->pendingNotifications()[0].id, elsewhere.id);
  EXPECT_TRUE(noticeTaskIDs(other).empty());
}

TEST_F(BackgroundTaskNotificationCoordinatorTest,
       ASuppressedConversationKeepsItsNoticesUntilATurnEndsAfterTheSuppression) {
  // Both states are set, and suppression wins: the first task goes to the suppressed list, not to
  // the pending one.
  agentLoop->suppressed = {conversation};
  agentLoop->activeTurns = {conversation};
  const auto first = finishedTask("one", "1");
  const auto second = finishedTask("two", "2");
  const auto third = finishedTask("three", "3");
  coordinator->handleFinishedTask(first);
  // Lifting the suppression releases nothing by itself; the first notice stays where it is until a
  // turn ends.
  agentLoop->suppressed.clear();
  coordinator->handleFinishedTask(second);  // a turn runs: held until it ends
  agentLoop->suppressed = {conversation};

  // The turn ends while the conversation is suppressed again: the held notice moves on to the
  // suppressed ones, after those already there.
  coordinator->handleFinishedTask(third);
  coordinator->handleTurnFinished(conversation);
  main.runUntilIdle();
  EXPECT_TRUE(noticeTaskIDs().empty());
  std::vector<std::string> held;
  for (const auto& record : coordinator->suppressedNotifications()) held.push_back(record.id);
  // The first and third tasks were suppressed on arrival, and the second joined them when the turn
  // ended. Had the first been held as pending, the order would be third, first, second.
  EXPECT_EQ(held, (std::vector<std::string>{first.id, third.id, second.id}));

  agentLoop->suppressed.clear();
  agentLoop->activeTurns.clear();
  // With neither state set, the end of a turn delivers the suppressed notices in the order they
  // were held.
  coordinator->handleTurnFinished(conversation);
  main.runUntilIdle();
  EXPECT_EQ(noticeTaskIDs(), (std::vector<std::string>{first.id, third.id, second.id}));
  EXPECT_TRUE(coordinator->suppressedNotifications().empty());
}

TEST_F(BackgroundTaskNotificationCoordinatorTest, WithoutAnAgentLoopANoticeIsDroppedForGood) {
  const auto record = finishedTask("one", "1");
  // The fixture must hold the only owning reference for this to take the loop away from the
  // coordinator.
  agentLoop.reset();
  coordinator->handleFinishedTask(record);
  // A later turn must not bring the notice back, since it was put on neither waiting list.
  coordinator->handleTurnFinished(conversation);
  main.runUntilIdle();
  EXPECT_TRUE(noticeTaskIDs().empty());
  EXPECT_TRUE(coordinator->pendingNotifications().empty());
  EXPECT_TRUE(coordinator->suppressedNotifications().empty());
}

}  // namespace
}  // namespace kivo::background_tasks

/*
 * Checks the tool manager from authorization through execution to history. A call is first judged
 * by conversation mode, risk and arguments; it is then run, blocked or held for the user, and a
 * held call is settled later by an approval, a rejection or, for a question, the answer itself.
 * Finished results are looked up by call id and turn in a bounded cache, with an optional record
 * store behind it. Fake tools count their runs, which is how the tests prove that a repeated,
 * refused or late call did not execute again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

using namespace plugin_tool_manager_test;
using kivo::kit_agent_tool::ToolCallAuthorizationState;
using kivo::kit_agent_tool::ToolInteractionPayload;
using kivo::provider_tool_manager::BatchToolResult;
using kivo::provider_tool_manager::ToolAuthorizationDecision;
using kivo::provider_tool_manager::ToolExecutionPolicy;

using ToolManagerTest = ToolManagerFixture;

// Expected both from authorizationDecision in chat mode and from a batch run under blockAll, so
// the two paths must keep the same wording.
constexpr const char* chatBlocked = "Tool execution was blocked because this conversation is in Chat mode.";
// Also the answer when there is no matching held call to approve, not just when the user says no.
constexpr const char* userRejected = "User rejected the tool execution request.";

// The cases pin an order of precedence. An unregistered name passes before the mode is looked at;
// then chat blocks even a safe tool and autonomous lets even a high-risk one through. In build
// mode, a high risk, the tool's own approval flag or arguments that are not an object each lead to
// a question. Medium risk shows the flag at work: automatic without it, asked with it. The
// unlinked cases ask for high risk and pass low risk, as build mode does for high and medium.
TEST_F(ToolManagerTest, AuthorizationFollowsTheModeTheApprovalFlagAndTheRisk) {
  struct Case {
    const char* name;
    std::optional<AutomationLevel> level;  // none: no conversation service linked
    bool registered;
    bool asksApproval;
    CommandRiskLevel risk;
    std::string arguments;
    ToolAuthorizationDecision expected;
  };
  const auto approval = ToolAuthorizationDecision::requiresUserApproval();
  const auto automatic = ToolAuthorizationDecision::autoApproved();
  const Case cases[] = {
      {"unregistered, even in chat", AutomationLevel::chat, false, false, CommandRiskLevel::high, "{}", automatic},
      {"chat", AutomationLevel::chat, true, false, CommandRiskLevel::safe, "{}",
       ToolAuthorizationDecision::blocked(chatBlocked)},
      {"autonomous, high", AutomationLevel::autonomous, true, true, CommandRiskLevel::high, "{}", automatic},
      {"build, high", AutomationLevel::build, true, false, CommandRiskLevel::high, "{}", approval},
      {"build, medium asking approval", AutomationLevel::build, true, true, CommandRiskLevel::medium, "{}", approval},
      {"build, medium", AutomationLevel::build, true, false, CommandRiskLevel::medium, "{}", automatic},
      {"build, safe", AutomationLevel::build, true, false, CommandRiskLevel::safe, "{}", automatic},
      {"build, not an object", AutomationLevel::build, true, false, CommandRiskLevel::safe, "[1]", approval},
      {"unlinked, high", std::nullopt, true, false, CommandRiskLevel::high, "{}", approval},
      {"unlinked, low", std::nullopt, true, false, CommandRiskLevel::low, "{}", automatic},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // A new manager for each case keeps registrations and the conversation link from carrying
    // over. The conversation service is shared, so each linked case sets its level again.
    auto subject = ToolManager::make();
    if (entry.level) {
      subject->setConversationManager(conversations);
      conversations->setAutomationLevel(*entry.level, conversation);
    }
    auto tool = std::make_shared<FakeTool>("tool", entry.risk);
    tool->asksApproval = entry.asksApproval;
    // Letting an unregistered name through runs nothing: execution answers it with a "Tool not
    // found" error result.
    if (entry.registered) subject->registerTool(tool, "test");
    EXPECT_EQ(subject->authorizationDecision(call("1", "tool", entry.arguments), conversation), entry.expected);
  }
}

TEST_F(ToolManagerTest, AFileToolCallOutsideTheConversationsProjectIsAskedForAndOneInsideIsNot) {
  const auto project = kivo::test::makeTempDirectory("tool-manager-project");
  const auto outside = kivo::test::makeTempDirectory("tool-manager-outside");
  std::ofstream(project / "notes.txt") << "in the project\n";
  std::ofstream(outside / "secret.txt") << "outside\n";
  manager->registerBuiltInTools([] { return std::optional<std::string>(); });
  addTool("plain", CommandRiskLevel::low);
  // The project path given here is what relative paths in the cases below are resolved against and
  // what decides inside from outside.
  const UUID inProject = conversations->createConversation("P", project.string(), std::nullopt, std::nullopt);
  conversations->setAutomationLevel(AutomationLevel::build, inProject);
  const auto approval = ToolAuthorizationDecision::requiresUserApproval();
  const auto automatic = ToolAuthorizationDecision::autoApproved();
  const std::string secret = (outside / "secret.txt").string();
  // Inside the project, reading, listing and creating a file need no question. An absolute path
  // elsewhere, a relative path that climbs out through ".." and a search rooted at "/" are asked
  // for. The ".env" case is asked for although its path lies inside the project, so location is
  // not the only test.
  const struct {
    const char* tool;
    std::string arguments;
    ToolAuthorizationDecision expected;
  } cases[] = {
      {"read_file", R"({"path":"notes.txt"})", automatic},
      {"ls", "{}", automatic},
      {"write_file", R"({"path":"made.txt","content":"x"})", automatic},
      {"read_file", R"({"path":")" + secret + R"("})", approval},
      {"read_file", R"({"path":"../x/secret.txt"})", approval},
      {"read_file", R"({"path":".env"})", approval},
      {"write_file", R"({"path":")" + (outside / "w.txt").string() + R"(","content":"x"})", approval},
      {"glob", R"({"pattern":"*","path":"/"})", approval},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.arguments);
    EXPECT_EQ(manager->authorizationDecision(call("1", entry.tool, entry.arguments), inProject), entry.expected);
  }
  // A conversation not known yet: a file tool is asked for until its project is, other tools are not.
  EXPECT_EQ(manager->authorizationDecision(call("1", "read_file", R"({"path":"notes.txt"})"), UUID::random()),
            approval);
  EXPECT_EQ(manager->authorizationDecision(call("1", "plain"), UUID::random()), automatic);

  // A batch runs the call inside and holds the one outside, asked as high risk.
  const std::vector<ToolCall> calls{call("a", "read_file", R"({"path":"notes.txt"})"),
                                    call("b", "read_file", R"({"path":")" + secret + R"("})")};
  const auto results =
      run(manager->executeBatch(calls, ToolExecutionPolicy::requireApprovalForHighRisk, inProject, turn));
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[0].kind(), BatchToolResult::Kind::executed);
  // Each line comes back as its number, a tab and the text. The file ends in a newline, so an
  // empty second line is numbered too.
  EXPECT_EQ(results[0].result().content, "1\tin the project\n2\t");
  ASSERT_EQ(results[1].kind(), BatchToolResult::Kind::needsUserResponse);
  const auto question = ToolInteractionPayload::permissionRequest(results[1].payload());
  ASSERT_TRUE(question);
  // Only the first line, which states the risk, is compared; the text after the newline depends on
  // the temporary path. The tool passes inside the project without a question, so the high risk
  // comes from where this call points.
  EXPECT_EQ(question->question.substr(0, question->question.find('\n')), "此操作被判定为高风险，是否允许执行？");
}

TEST_F(ToolManagerTest, ARegistrationTakesOverTheNameInItsPlace) {
  addTool("read_file");
  addTool("ls");
  auto replacement = std::make_shared<FakeTool>("read_file");
  manager->registerTool(replacement, "other");
  // The newcomer takes the old tool's position as well as its name, so the list stays at two
  // entries with the replacement in front.
  EXPECT_EQ(manager->tool("read_file"), replacement);
  ASSERT_EQ(manager->tools().size(), 2u);
  EXPECT_EQ(manager->tools().front(), replacement);
  ASSERT_EQ(manager->toolsByPlugin().size(), 2u);
  // The grouping by plugin has its own order: "other" comes second here although its tool is first
  // in the list above.
  EXPECT_EQ(manager->toolsByPlugin()[1].first, "other");
  manager->unregisterTool("never registered");
  // Three registrations and the removal of an unknown name come to four notifications in total.
  EXPECT_EQ(eventsOf<ToolManagerEvent::ToolsChanged>().size(), 4u);

  // Only cancel() ends an observation, and a second cancel() changes nothing.
  int seen = 0;
  // The handle is dropped on purpose. The count of one below shows that this observer still hears
  // about the "glob" registration, while the cancelled one stays at four events.
  std::ignore = manager->addObserver([&](const ToolManagerEvent&) { ++seen; });
  observation->cancel();
  observation->cancel();
  addTool("glob");
  EXPECT_EQ(eventsOf<ToolManagerEvent::ToolsChanged>().size(), 4u);
  EXPECT_EQ(seen, 1);
}

TEST_F(ToolManagerTest, ACallThatRanIsAnsweredFromTheCacheWithoutEventsJobOrRecord) {
  auto store = attachStore();
  auto tool = addTool("read_file");
  // Registering the tool already sent a change event; without clearing it the count of two below
  // would be off.
  events.clear();
  const auto first = run(manager->execute(call("c1", "read_file", R"({"path":"a"})"), conversation, turn));
  EXPECT_EQ(first.content, "ran");
  EXPECT_TRUE(first.duration.has_value());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].as<ToolManagerEvent::Started>());
  EXPECT_TRUE(events[1].as<ToolManagerEvent::Completed>());

  events.clear();
  // A cache hit returns a result equal to the first one and leaves no trace: no events, no second
  // run, and still one job for the turn.
  EXPECT_EQ(run(manager->execute(call("c1", "read_file", R"({"path":"a"})"), conversation, turn)), first);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(tool->runs, 1);
  EXPECT_EQ(manager->jobsForTurn(turn).size(), 1u);

  // The same id in another turn is another call.
  run(manager->execute(call("c1", "read_file", R"({"path":"a"})"), conversation, UUID::random()));
  EXPECT_EQ(tool->runs, 2);

  // The run under the random turn is not listed here, because records are selected by turn. The
  // stored arguments are the exact JSON text of the call, and the display name comes from the
  // tool, not from the call.
  const auto records = run(manager->toolCallRecords(turn));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].toolCallID, "c1");
  EXPECT_EQ(records[0].toolDisplayName, "Summary");
  EXPECT_EQ(records[0].argumentsJSON, R"({"path":"a"})");
  EXPECT_EQ(records[0].riskLevel, "low");
  EXPECT_EQ(records[0].resultContent, "ran");
}

TEST_F(ToolManagerTest, FailuresAreResultsAndADeletedConversationRunsNothing) {
  // An unknown tool is reported as an error result that can be handed back like any other, not as
  // a failed task.
  const auto unknown = run(manager->execute(call("c1", "missing"), conversation, turn));
  EXPECT_TRUE(unknown.isError);
  EXPECT_EQ(unknown.content, "Tool not found: missing");

  auto tool = addTool("read_file");
  run(manager->conversationDeleted(conversation));
  // A cached refusal would answer the second attempt without events, so finding two events in both
  // rounds proves that the refusal is worked out afresh each time.
  for (int attempt = 0; attempt < 2; ++attempt) {  // not cached
    events.clear();
    const auto result = run(manager->execute(call("c2", "read_file"), conversation, turn));
    EXPECT_EQ(result.content, "Conversation was deleted");
    EXPECT_TRUE(result.isError);
    // A refused call is still closed with a Completed event, so observers that track running calls
    // see it end.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].as<ToolManagerEvent::Completed>());
  }
  EXPECT_EQ(tool->runs, 0);
}

TEST_F(ToolManagerTest, BatchesFollowTheirPolicyAndStopAtTheFirstHeldCall) {
  auto safe = addTool("safe", CommandRiskLevel::safe);
  auto risky = addTool("risky", CommandRiskLevel::high);
  const std::vector<ToolCall> calls{call("a", "safe"), call("b", "risky"), call("c", "safe")};

  // Blocking does not cut a batch short: each of the three calls gets its own blocked result.
  auto blocked = run(manager->executeBatch(calls, ToolExecutionPolicy::blockAll, conversation, turn));
  ASSERT_EQ(blocked.size(), 3u);
  EXPECT_EQ(blocked[2].reason(), chatBlocked);
  EXPECT_EQ(safe->runs + risky->runs, 0);

  events.clear();
  // The batch runs "a", holds "b" and stops, so two results come back for three calls. A caller
  // cannot assume that both lists have the same length; "c" has no entry at all.
  auto held = run(manager->executeBatch(calls, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].kind(), BatchToolResult::Kind::executed);
  EXPECT_EQ(held[1].kind(), BatchToolResult::Kind::needsUserResponse);
  EXPECT_EQ(safe->runs, 1);  // the third call did not run
  EXPECT_EQ(risky->runs, 0);
  const auto question = ToolInteractionPayload::permissionRequest(held[1].payload());
  ASSERT_TRUE(question);
  // The question has an id of its own, made by putting "approval:" before the id of the held call,
  // so the two cannot be confused.
  EXPECT_EQ(question->toolCallID, "approval:b");
  EXPECT_EQ(question->question, "此操作被判定为高风险，是否允许执行？\nSummary");
  ASSERT_EQ(eventsOf<ToolManagerEvent::AuthorizationRequired>().size(), 1u);
  const auto completed = eventsOf<ToolManagerEvent::BatchCompleted>();
  ASSERT_EQ(completed.size(), 1u);
  // The event carries the full list of requested calls next to the shorter list of results, which
  // lets an observer see where the batch stopped.
  EXPECT_EQ(completed[0].toolCalls.size(), 3u);
  EXPECT_EQ(completed[0].results.size(), 2u);

  // A new turn is used because "a" already has a result under the old one. With autoExecute the
  // high-risk call runs without a question and all three calls are answered.
  auto all = run(manager->executeBatch(calls, ToolExecutionPolicy::autoExecute, conversation, UUID::random()));
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(risky->runs, 1);

  // A medium call that asks for approval is asked at its own risk; arguments that are not an object
  // are asked as high risk under the tool's name.
  auto asking = addTool("asking", CommandRiskLevel::medium);
  // Medium risk alone would pass, as in the authorization table; the flag is what makes the batch
  // hold this call.
  asking->asksApproval = true;
  const std::vector<std::pair<ToolCall, std::string>> questions{
      {call("d", "asking"), "此操作被判定为中风险，是否允许执行？\nSummary"},
      {call("e", "safe", "[1]"), "此操作被判定为高风险，是否允许执行？\nsafe"}};
  for (const auto& [heldCall, text] : questions) {
    auto answer =
        run(manager->executeBatch({heldCall}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(ToolInteractionPayload::permissionRequest(answer[0].payload())->question, text);
  }

  // Chat mode overrides a policy that would otherwise run or hold these calls. The reason differs
  // from the blockAll text, since here the block comes from the decision for each call, not from
  // the batch policy.
  conversations->setAutomationLevel(AutomationLevel::chat, conversation);
  auto policyBlocked =
      run(manager->executeBatch(calls, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  ASSERT_EQ(policyBlocked.size(), 3u);
  EXPECT_EQ(policyBlocked[1].reason(), "Tool execution was blocked by the authorization policy.");

  // An empty batch is valid and gives an empty list.
  EXPECT_TRUE(run(manager->executeBatch({}, ToolExecutionPolicy::autoExecute, conversation, turn)).empty());
}

TEST_F(ToolManagerTest, AnApprovalRunsOnlyTheHeldCallAndOnlyOnce) {
  auto store = attachStore();
  auto risky = addTool("risky", CommandRiskLevel::high);
  const auto held = call("b", "risky", R"({"path":"x"})");
  // Running the batch is what registers the call as held; the approvals below have something to
  // act on only because of it.
  run(manager->executeBatch({held}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));

  // Other arguments under the same id are not the call that was shown.
  auto other = held;
  other.arguments = R"({"path":"y"})";
  // The mismatch is refused without using up the held call, which is why the real approval below
  // still succeeds.
  EXPECT_EQ(run(manager->resolveApproval("yes", other, conversation, turn)).content, userRejected);
  EXPECT_EQ(risky->runs, 0);

  events.clear();
  // Surrounding white space and letter case do not matter: " Approved\n" counts as an approval.
  const auto result = run(manager->resolveApproval(" Approved\n", held, conversation, turn));
  EXPECT_EQ(result.content, "ran");
  EXPECT_EQ(risky->runs, 1);
  const auto authorized = eventsOf<ToolManagerEvent::AuthorizedCompleted>();
  ASSERT_EQ(authorized.size(), 1u);
  EXPECT_EQ(authorized[0].toolCall.authorizationState, ToolCallAuthorizationState::userApproved);

  // Approving again gives the known result; nothing runs a second time.
  EXPECT_EQ(run(manager->executeApproved(held, conversation, turn)), result);
  const auto again = run(manager->resolveApproval("是", held, conversation, turn));
  EXPECT_EQ(again.content, result.content);
  EXPECT_EQ(again, result);
  EXPECT_EQ(risky->runs, 1);

  // An approval after a restart (no cache, nothing held) answers from the stored record.
  auto restarted = ToolManager::make();
  restarted->setRecordStore(store);
  std::vector<ToolManagerEvent> restartedEvents;
  auto observing = restarted->addObserver([&](const ToolManagerEvent& event) { restartedEvents.push_back(event); });
  EXPECT_EQ(run(restarted->executeApproved(held, conversation, turn)).content, "ran");
  EXPECT_EQ(risky->runs, 1);
  ASSERT_EQ(restartedEvents.size(), 1u);
  EXPECT_TRUE(restartedEvents[0].as<ToolManagerEvent::AuthorizedCompleted>());
}

TEST_F(ToolManagerTest, AnyOtherAnswerRefusesTheHeldCallForGood) {
  auto store = attachStore();
  auto risky = addTool("risky", CommandRiskLevel::high);
  const auto held = call("b", "risky");
  // "ok" is not among the accepted approval words, so anything unclear counts as a refusal, the
  // same as "denied".
  for (const char* answer : {"ok", "denied"}) {
    SCOPED_TRACE(answer);
    // A refusal closes the question, not the id: a new batch with the same call in the same turn
    // holds it again.
    run(manager->executeBatch({held}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
    const auto refusal = run(manager->resolveApproval(answer, held, conversation, turn));
    EXPECT_TRUE(refusal.isError);
    EXPECT_EQ(refusal.content, userRejected);
    // The first answer used up the held call, so a "yes" that arrives later finds nothing to
    // approve.
    EXPECT_EQ(run(manager->resolveApproval("yes", held, conversation, turn)).content, userRejected);
  }
  EXPECT_EQ(risky->runs, 0);

  run(manager->executeBatch({held}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  events.clear();
  const auto rejected = run(manager->reject(held, conversation, turn));
  // An explicit reject() has its own wording, while a refusal by answer text gives the
  // userRejected message.
  EXPECT_EQ(rejected.content, "Tool execution was rejected by the user.");
  const auto authorized = eventsOf<ToolManagerEvent::AuthorizedCompleted>();
  ASSERT_EQ(authorized.size(), 1u);
  EXPECT_EQ(authorized[0].toolCall.authorizationState, ToolCallAuthorizationState::userRejected);
  EXPECT_EQ(run(manager->executeApproved(held, conversation, turn)).content, userRejected);
  EXPECT_EQ(risky->runs, 0);
  // Every refusal of a held call is in the history.
  EXPECT_EQ(run(manager->toolCallRecords(turn)).size(), 3u);
}

TEST_F(ToolManagerTest, OnlyAQuestionTakesTheAnswerAsItsResult) {
  auto ask = addTool("ask", CommandRiskLevel::low);
  answerWith(*ask, ToolCallResult{.content = "{\"question\":\"Colour?\"}", .awaitingUserResponse = true});
  const auto question = call("q", "ask");
  // The question has not been asked yet, so free text is read as an answer to an approval and
  // refused instead of becoming a result.
  EXPECT_EQ(run(manager->resolveApproval("blue", question, conversation, turn)).content, userRejected);

  run(manager->execute(question, conversation, turn));
  const auto answered = run(manager->resolveApproval(" blue\n", question, conversation, turn));
  EXPECT_FALSE(answered.isError);
  // The user's text is kept exactly, white space included, unlike approval words, which are
  // matched loosely. The answer takes the place of a second run, so the count stays at one.
  EXPECT_EQ(answered.content, " blue\n");
  EXPECT_EQ(ask->runs, 1);

  // A question asked by a job submitted on its own (autonomous mode) is answered the same way.
  const auto submitted = call("q2", "ask");
  ASSERT_EQ(manager->submitJobs({submitted}, true, conversation, turn).size(), 1u);
  // Submitting only queues the job. It has to run and reach its waiting state before an answer can
  // be matched to it.
  mainActor.runUntilIdle();
  EXPECT_EQ(run(manager->resolveApproval("red", submitted, conversation, turn)).content, "red");

  // A tool may ask for the run to be repeated, or refuse, whatever the answer.
  ask->override_ = ToolUserResponseAction::reexecute();
  run(manager->resolveApproval("again", question, conversation, turn));
  // One run each for "q" and "q2", plus the repeat asked for here, makes three.
  EXPECT_EQ(ask->runs, 3);
  ask->override_ = ToolUserResponseAction::reject("Not now");
  // The tool's refusal wins over a "yes", and its own text replaces the standard message.
  EXPECT_EQ(run(manager->resolveApproval("yes", question, conversation, turn)).content, "Not now");
}

TEST_F(ToolManagerTest, DeletedTurnsForgetTheirResultsAndKeepCallsWithoutATurn) {
  auto store = attachStore();
  auto tool = addTool("read_file");
  run(manager->execute(call("a", "read_file"), conversation, turn));
  run(manager->execute(call("b", "read_file"), conversation, std::nullopt));
  // An empty list must delete nothing; it does not stand for all turns of the conversation.
  run(manager->turnsDeleted({}, conversation));
  EXPECT_EQ(run(manager->toolCallRecords(turn)).size(), 1u);

  run(manager->turnsDeleted({turn}, conversation));
  EXPECT_TRUE(run(manager->toolCallRecords(turn)).empty());
  // The result has to leave the cache as well as the store, or a deleted turn could still answer
  // from memory.
  EXPECT_FALSE(run(manager->cachedResult("a", conversation, turn)));
  EXPECT_TRUE(run(manager->cachedResult("b", conversation, std::nullopt)));
  // The call without a turn survived the deletion, so this is a cache hit and the count stays at
  // the two runs made at the start.
  run(manager->execute(call("b", "read_file"), conversation, std::nullopt));
  EXPECT_EQ(tool->runs, 2);

  // Deleting the whole conversation also takes the results that belong to no turn, which deleting
  // turns leaves alone.
  run(manager->conversationDeleted(conversation));
  EXPECT_FALSE(run(manager->cachedResult("b", conversation, std::nullopt)));
  EXPECT_TRUE(run(manager->conversationRecords(conversation)).empty());
}

TEST_F(ToolManagerTest, TheResultCacheKeepsTheNewestResultsAndTheHistoryAnswersForOlderOnes) {
  auto store = attachStore();
  auto tool = addTool("read_file");
  // Converted to int so that it can be compared with the loop index and the tool's run counter
  // without mixing signed and unsigned values.
  const auto limit = static_cast<int>(ToolManager::resultCacheLimit);
  for (int index = 0; index < limit; ++index) {
    run(manager->execute(call("c" + std::to_string(index), "read_file"), conversation, turn));
  }
  // The cache is now exactly full, with "c0" as the oldest entry; the next new result must push
  // one out.
  EXPECT_EQ(manager->cachedResultCount(), ToolManager::resultCacheLimit);

  // A look-up makes the first result the newest: the second is the one that goes.
  EXPECT_TRUE(run(manager->cachedResult("c0", conversation, turn)));
  // This new result pushes out "c1". Without the look-up above, "c0" would have been the one to
  // go.
  run(manager->execute(call("extra", "read_file"), conversation, turn));
  EXPECT_EQ(manager->cachedResultCount(), ToolManager::resultCacheLimit);
  EXPECT_EQ(tool->runs, limit + 1);
  run(manager->execute(call("c0", "read_file"), conversation, turn));
  // The total is one run for each call in the loop and one for "extra"; asking for "c0" again adds
  // none.
  EXPECT_EQ(tool->runs, limit + 1);

  const auto older = run(manager->cachedResult("c1", conversation, turn));
  ASSERT_TRUE(older);
  EXPECT_EQ(older->content, "ran");
  // Answering from the history must not let the cache grow past its limit, even though "c1" was no
  // longer in it.
  EXPECT_EQ(manager->cachedResultCount(), ToolManager::resultCacheLimit);
}

TEST_F(ToolManagerTest, WithoutAStoreTheHistoryIsEmpty) {
  addTool("read_file");
  run(manager->execute(call("a", "read_file"), conversation, turn));
  EXPECT_TRUE(run(manager->toolCallRecords(turn)).empty());
  // The overload for several turns has to cope with a missing store in the same way as the one for
  // a single turn.
  EXPECT_TRUE(run(manager->toolCallRecords(std::vector<UUID>{turn})).empty());
  // latestResult has nothing to find without a store, although the call ran. The cache works
  // independently of the store, so the look-up by conversation and turn below still succeeds.
  EXPECT_FALSE(run(manager->latestResult("a")));
  EXPECT_TRUE(run(manager->cachedResult("a", conversation, turn)));
}

}  // namespace

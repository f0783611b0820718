/*
 * Drives a DefaultToolManagerProviding through registration, execution, approval, deletion and
 * record keeping, with fake tools standing behind it. A fixture holds one manager, an observer
 * that appends each event it gets to a shared vector, and one conversation and turn id that the
 * tests use by default. Asynchronous calls are awaited on the fixture's main actor, so a test
 * reads results, events and run counts after the work is done. Registering a tool sends an event
 * too, which is why tests clear the vector before they count. Several tests depend on the order of
 * their steps: a call has to be held by a batch before an approval can run it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

using kivo::kit_agent_tool::ToolCallAuthorizationState;
using kivo::kit_agent_tool::ToolCallInteractionState;
using kivo::kit_agent_tool::ToolInteractionPayload;
using kivo::platform::foundation::UUID;
using namespace kivo::provider_tool_manager;
using namespace tool_manager_test;

// GoogleTest builds a new fixture for each test, so cached results, held calls and events do not
// leak from one test to the next. The order of the members matters: they are built from top to
// bottom and destroyed in reverse.
class DefaultToolManagerTest : public ::testing::Test {
 protected:
  // Declared first so that it exists before the manager is made and outlives it.
  ScopedMainActor mainActor;
  std::shared_ptr<DefaultToolManagerProviding> manager = std::make_shared<DefaultToolManagerProviding>();
  std::vector<ToolManagerEvent> events;
  // The callback writes to events through this, so events has to be declared above: it is then
  // built before the first delivery and destroyed after this handle.
  std::shared_ptr<ToolManagerObserverHandle> observation =
      manager->addObserver([this](const ToolManagerEvent& event) { events.push_back(event); });
  UUID conversation = UUID::random();
  UUID turn = UUID::random();

  // Registering a name that is already taken replaces the tool. The returned pointer is the
  // registered object itself, so a test can change its summary, run function or override later and
  // the manager sees the change.
  std::shared_ptr<FakeTool> addTool(std::string name, CommandRiskLevel risk = CommandRiskLevel::low,
                                    const std::string& pluginID = "plugin") {
    auto tool = std::make_shared<FakeTool>(std::move(name), risk);
    manager->registerTool(tool, pluginID);
    return tool;
  }

  // A missing turn is passed on as it is and means a call outside any turn, while a missing
  // conversation is replaced by the fixture's own.
  ToolCallResult execute(const ToolCall& toolCall, std::optional<UUID> turnID,
                         std::optional<UUID> conversationID = {}) {
    return await(mainActor, manager->execute(toolCall, conversationID.value_or(conversation), turnID));
  }

  template <class Case>
  std::vector<Case> eventsOf() const {
    return tool_manager_test::eventsOf<Case>(events);
  }

  // The actor is run until idle so that work queued by attaching the store is done before the test
  // executes its first call.
  std::shared_ptr<ToolCallRecordStore> attachStore() {
    auto store = ToolCallRecordStore::make(kivo::test::makeTempDirectory("tool-manager"));
    manager->setRecordStore(store);
    mainActor.runUntilIdle();
    return store;
  }

  // The manager is null here when a test has reset it. Otherwise the flush loop is stopped now,
  // while the actor is still alive to be awaited on; the members are destroyed after TearDown
  // returns.
  void TearDown() override {
    if (!manager) return;
    if (auto store = manager->recordStore()) await(mainActor, store->stopFlushLoop());
  }
};

// Keeps the order of the tools, so comparing the result checks their places as well as their
// presence.
std::vector<std::string> namesOf(const std::vector<ToolManagerProviding::ToolPtr>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool->name());
  return names;
}

// Reduces the tools to their names but keeps the order of plugins and of tools within a plugin,
// since both orders are what the tests compare.
std::vector<std::pair<std::string, std::vector<std::string>>> grouping(const ToolManagerProviding& manager) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& [pluginID, tools] : manager.toolsByPlugin()) groups.emplace_back(pluginID, namesOf(tools));
  return groups;
}

using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST_F(DefaultToolManagerTest, ReRegisteringKeepsTheToolsPlaceAndTheOldPluginsPlace) {
  addTool("A", CommandRiskLevel::low, "p");
  addTool("B", CommandRiskLevel::low, "q");
  addTool("A", CommandRiskLevel::low, "q");
  EXPECT_EQ(namesOf(manager->tools()), (std::vector<std::string>{"A", "B"}));
  // Moving A to q leaves p without tools. An empty plugin is not listed, but in this case its
  // place is remembered.
  EXPECT_EQ(grouping(*manager), (Groups{{"q", {"B", "A"}}}));
  EXPECT_EQ(eventsOf<ToolManagerEvent::ToolsChanged>().size(), 3u);

  // p comes back ahead of q, the place it had before its last tool moved away. Had its tool been
  // unregistered instead, it would return at the end, as the next test shows.
  addTool("E", CommandRiskLevel::low, "p");
  EXPECT_EQ(grouping(*manager), (Groups{{"p", {"E"}}, {"q", {"B", "A"}}}));

  addTool("B", CommandRiskLevel::low, "q");  // same plugin: to the end of its list, same place overall
  EXPECT_EQ(grouping(*manager), (Groups{{"p", {"E"}}, {"q", {"A", "B"}}}));
  EXPECT_EQ(namesOf(manager->tools()), (std::vector<std::string>{"A", "B", "E"}));
}

TEST_F(DefaultToolManagerTest, UnregisteringTheLastToolOfAPluginDropsItsPlace) {
  addTool("A", CommandRiskLevel::low, "p");
  addTool("B", CommandRiskLevel::low, "q");
  manager->unregisterTool("A");
  addTool("C", CommandRiskLevel::low, "p");
  // Unregistering A took p's place with it, so p counts as new when C arrives and is listed after
  // q.
  EXPECT_EQ(grouping(*manager), (Groups{{"q", {"B"}}, {"p", {"C"}}}));
  EXPECT_EQ(manager->tool("a"), nullptr);

  events.clear();
  // An unknown name still sends one ToolsChanged and leaves the tools as they were.
  manager->unregisterTool("never registered");
  EXPECT_EQ(eventsOf<ToolManagerEvent::ToolsChanged>().size(), 1u);
  EXPECT_EQ(namesOf(manager->tools()), (std::vector<std::string>{"B", "C"}));
}

TEST_F(DefaultToolManagerTest, AnObserverCancelledDuringADeliveryStillGetsThatEvent) {
  int secondCount = 0;
  std::shared_ptr<ToolManagerObserverHandle> second;
  auto first = manager->addObserver([&](const ToolManagerEvent&) {
    // second is captured by reference because it is assigned after this observer is added; the
    // check covers a delivery before that.
    if (second) second->cancel();
  });
  second = manager->addObserver([&](const ToolManagerEvent&) { ++secondCount; });
  addTool("A");
  addTool("B");
  // In whichever order the two ran, the second saw the first event (or both, had it run first
  // once) and never one after its cancellation.
  EXPECT_EQ(secondCount, 1);

  // Cancelling a handle twice is allowed.
  first->cancel();
  first->cancel();
  manager.reset();
  second->cancel();  // the manager is gone: nothing happens
}

// The manager trims the tool's summary at both ends, and a summary of nothing but whitespace
// becomes no description instead of an empty one.
TEST_F(DefaultToolManagerTest, DescriptionsAndRiskComeFromTheToolForDecodableArguments) {
  auto tool = addTool("read", CommandRiskLevel::medium);
  tool->summary = " \n Read a.txt \t\n";
  EXPECT_EQ(manager->displayDescription(call("1", "read")), "Read a.txt");
  tool->summary = "  \n ";
  EXPECT_EQ(manager->displayDescription(call("1", "read")), std::nullopt);

  // Empty argument text still decodes, so the tool is asked for its level. An array does not
  // decode, and the answer is then no level, the same as for an unregistered tool.
  EXPECT_EQ(manager->riskLevel(call("1", "read", "")), CommandRiskLevel::medium);
  EXPECT_EQ(manager->riskLevel(call("1", "read", "[1, 2]")), std::nullopt);
  EXPECT_EQ(manager->riskLevel(call("1", "missing")), std::nullopt);
  // No level leads to asking the user, not to running. The same tool with decodable arguments is
  // medium risk and is approved automatically.
  EXPECT_EQ(manager->authorizationDecision(call("1", "read", "[1, 2]"), conversation),
            ToolAuthorizationDecision::requiresUserApproval());
  EXPECT_EQ(manager->authorizationDecision(call("1", "read"), conversation), ToolAuthorizationDecision::autoApproved());
}

TEST_F(DefaultToolManagerTest, ExecuteRunsTheToolWithAQuietContextAndSendsStartedThenCompleted) {
  auto tool = addTool("read");
  tool->run = [](const ToolArgumentDictionary& arguments) {
    return ToolCallResult{.content = "read " + arguments.at("path").value().get<std::string>(), .isError = true};
  };
  // Drops the event that registering the tool sent, so that the count of two below covers the
  // execution alone.
  events.clear();
  const auto result = execute(call("c1", "read", R"({"path":"a.txt"})"), turn);
  EXPECT_EQ(result.content, "read a.txt");
  EXPECT_TRUE(result.isError);  // a tool's error result is passed on
  EXPECT_TRUE(result.duration.has_value());
  ASSERT_TRUE(tool->lastContext);
  // The id of the call becomes the job id in the context that the tool receives.
  EXPECT_EQ(tool->lastContext->jobID, "c1");
  EXPECT_EQ(tool->lastContext->turnID, turn);
  EXPECT_FALSE(tool->lastContext->isCancelled());

  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].as<ToolManagerEvent::Started>());
  ASSERT_TRUE(events[1].as<ToolManagerEvent::Completed>());
  EXPECT_EQ(events[1].as<ToolManagerEvent::Completed>()->result, result);
}

// The name is both the trace label and the id of the call, so the cases are cached under different
// keys and cannot answer for one another.
struct FailureCase {
  const char* name;
  std::string tool;
  std::string arguments;
  bool throws;
  // Compared for equality below, so this has to be the whole content and not just its start.
  std::string contentPrefix;
  bool cached;
};

TEST_F(DefaultToolManagerTest, EveryFailureIsAnErrorResult) {
  auto tool = addTool("bash");
  const FailureCase cases[] = {
      {"unknown tool", "nope", "{}", false, "Tool not found: nope", true},
      {"undecodable arguments", "bash", "[1]", false, "Tool execution failed: Tool arguments must be a JSON object",
       true},
      {"the tool throws", "bash", "{}", true, "Tool execution failed: boom", true},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // If undecodable arguments still reached the tool, the content would be "ran", so the content
    // check also shows that the tool was not run.
    tool->run = [&](const ToolArgumentDictionary&) -> ToolCallResult {
      if (entry.throws) throw std::runtime_error("boom");
      return ToolCallResult{.content = "ran"};
    };
    events.clear();
    const auto result = execute(call(entry.name, entry.tool, entry.arguments), std::nullopt);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.content, entry.contentPrefix);
    EXPECT_EQ(events.size(), 2u);
    // Cached without a turn under the key whose middle part is "nil".
    EXPECT_EQ(await(mainActor, manager->cachedResult(entry.name, conversation, std::nullopt)), result);
    // Finds the result by the id of the call alone, without conversation or turn.
    EXPECT_EQ(await(mainActor, manager->latestResult(entry.name)), result);
  }
  EXPECT_EQ(DefaultToolManagerProviding::cacheKey(conversation, std::nullopt, "x"),
            conversation.uuidString() + "|nil|x");

  // From here on the conversation refuses new calls: the late one gets an error result and its two
  // events, but the tool does not run and nothing is cached.
  await(mainActor, manager->conversationDeleted(conversation));
  events.clear();
  // Set back so that the zero expected below counts the late call alone.
  tool->runs = 0;
  const auto deleted = execute(call("late", "bash"), turn);
  EXPECT_EQ(deleted.content, "Conversation was deleted");
  EXPECT_TRUE(deleted.isError);
  EXPECT_EQ(tool->runs, 0);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(await(mainActor, manager->cachedResult("late", conversation, turn)), std::nullopt);
}

TEST_F(DefaultToolManagerTest, RecordsWhatEachRunLeaves) {
  auto store = attachStore();
  auto tool = addTool("bash", CommandRiskLevel::high);
  tool->summary = "Run ls";
  execute(call("ok", "bash", R"({"cmd":"/bin/ls"})"), turn);
  // Builds an array such as [1,1,1] of over 5000 characters. It is valid JSON but not an object,
  // so decoding fails, and it is long enough to show that the recorded arguments are cut to 4000.
  std::string longArguments = "[1";
  while (longArguments.size() < 5000) longArguments += ",1";
  longArguments += "]";
  execute(call("bad", "bash", longArguments), turn);
  tool->run = [](const ToolArgumentDictionary&) -> ToolCallResult { throw std::runtime_error("boom"); };
  execute(call("throws", "bash"), turn);
  execute(call("unknown", "nope"), turn);

  const auto records = await(mainActor, manager->toolCallRecords(turn));
  ASSERT_EQ(records.size(), 3u);  // an unknown tool is not recorded
  // Keyed by call id so that the checks do not depend on the order in which the records come back.
  std::map<std::string, ToolCallRecord> byCall;
  for (const auto& record : records) byCall[*record.toolCallID] = record;

  EXPECT_EQ(byCall["ok"].toolDisplayName, "Run ls");
  // The arguments are not recorded as the text that came in: the slashes of /bin/ls are escaped in
  // the record.
  EXPECT_EQ(byCall["ok"].argumentsJSON, R"({"cmd":"\/bin\/ls"})");
  EXPECT_EQ(byCall["ok"].riskLevel, "high");
  EXPECT_EQ(byCall["ok"].resultContent, "ran");
  EXPECT_TRUE(byCall["ok"].resultJSON.has_value());

  // Without decoded arguments the tool's summary "Run ls" is not used. The record falls back to
  // the tool's name, and its risk level is the text "unknown".
  EXPECT_EQ(byCall["bad"].toolDisplayName, "bash");
  EXPECT_EQ(byCall["bad"].argumentsJSON.size(), 4000u);
  EXPECT_EQ(byCall["bad"].resultContent, "Failed to decode arguments: Tool arguments must be a JSON object");
  EXPECT_EQ(byCall["bad"].riskLevel, "unknown");
  EXPECT_TRUE(byCall["bad"].resultIsError);

  // The record holds the bare message of the exception, while the caller's result puts "Tool
  // execution failed: " in front of it.
  EXPECT_EQ(byCall["throws"].resultContent, "boom");
  EXPECT_TRUE(byCall["throws"].resultIsError);
  EXPECT_EQ(await(mainActor, manager->toolCallRecords(std::vector<UUID>{turn})).size(), 3u);
}

TEST_F(DefaultToolManagerTest, AttachingAStoreStartsItsFlushLoop) {
  auto store = attachStore();
  addTool("read");
  execute(call("c1", "read"), turn);
  // A second store on the same directory sees what has been written there and not what the first
  // still holds in memory. It therefore counts 0 until the flush loop has run, and 1 afterwards.
  auto reader = ToolCallRecordStore::make(store->directory());
  EXPECT_EQ(await(mainActor, reader->count()), 0);
  mainActor.advance(std::chrono::seconds(2));
  EXPECT_EQ(await(mainActor, reader->count()), 1);
}

TEST_F(DefaultToolManagerTest, BatchesFollowTheirPolicy) {
  auto low = addTool("low", CommandRiskLevel::low);
  auto high = addTool("high", CommandRiskLevel::high);
  high->summary = "Delete everything";

  events.clear();
  // An empty batch returns nothing but still announces its completion, so an observer waiting for
  // that event is not left hanging.
  EXPECT_TRUE(
      await(mainActor, manager->executeBatch({}, ToolExecutionPolicy::autoExecute, conversation, turn)).empty());
  ASSERT_EQ(eventsOf<ToolManagerEvent::BatchCompleted>().size(), 1u);
  EXPECT_TRUE(eventsOf<ToolManagerEvent::BatchCompleted>()[0].toolCalls.empty());

  events.clear();
  const std::vector<ToolCall> three{call("1", "low"), call("2", "high"), call("3", "low")};
  auto blocked = await(mainActor, manager->executeBatch(three, ToolExecutionPolicy::blockAll, conversation, turn));
  ASSERT_EQ(blocked.size(), 3u);
  // Blocking answers for every call in the batch, unlike holding, which ends the batch early.
  for (const auto& result : blocked) {
    EXPECT_EQ(result.kind(), BatchToolResult::Kind::blocked);
    EXPECT_EQ(result.reason(), "Tool execution was blocked because this conversation is in Chat mode.");
  }
  EXPECT_TRUE(eventsOf<ToolManagerEvent::Started>().empty());
  EXPECT_EQ(low->runs + high->runs, 0);

  events.clear();
  auto held = await(mainActor,
                    manager->executeBatch(three, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  // Two results for three calls: the first is run, the second is held, and the batch stops there.
  // The third is neither run nor reported, which is why low has run once and not twice.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].kind(), BatchToolResult::Kind::executed);
  ASSERT_EQ(held[1].kind(), BatchToolResult::Kind::needsUserResponse);
  // Both sides are parsed so that key order and spacing do not matter. The id is the call's own
  // with "approval:" in front, here "approval:2", and the \n in the raw string is the JSON escape
  // for a line break.
  EXPECT_EQ(kivo::platform::json::parse(held[1].payload()), kivo::platform::json::parse(R"({
    "toolCallId": "approval:2", "kind": "permission",
    "question": "此操作被判定为高风险，是否允许执行？\nDelete everything",
    "options": ["允许", "拒绝"], "mode": "yes_no"})"));
  EXPECT_EQ(low->runs, 1);
  EXPECT_EQ(high->runs, 0);
  EXPECT_EQ(eventsOf<ToolManagerEvent::AuthorizationRequired>().size(), 1u);
  ASSERT_EQ(eventsOf<ToolManagerEvent::BatchCompleted>().size(), 1u);
  // The completion event lists all three calls but two results, so the two lists cannot be paired
  // up to the length of the first.
  EXPECT_EQ(eventsOf<ToolManagerEvent::BatchCompleted>()[0].toolCalls.size(), 3u);
  EXPECT_EQ(eventsOf<ToolManagerEvent::BatchCompleted>()[0].results.size(), 2u);

  // An unregistered tool has no risk level, so it asks instead of answering "Tool not found".
  auto unknown = await(
      mainActor,
      manager->executeBatch({call("4", "ghost")}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].kind(), BatchToolResult::Kind::needsUserResponse);
  EXPECT_NE(unknown[0].payload().find("ghost"), std::string::npos);

  auto executed = await(mainActor, manager->executeBatch(three, ToolExecutionPolicy::autoExecute, conversation, turn));
  EXPECT_EQ(executed.size(), 3u);
  EXPECT_EQ(high->runs, 1);
}

TEST_F(DefaultToolManagerTest, ApprovalsRunOnlyTheHeldCallAndOnlyOnce) {
  auto tool = addTool("bash", CommandRiskLevel::high);
  // Run directly, without a batch holding it. The approval below then finds a known result,
  // returns it and sends a single event without starting the tool again.
  const auto firstRun = execute(call("c1", "bash"), turn);
  events.clear();
  EXPECT_EQ(await(mainActor, manager->executeApproved(call("c1", "bash"), conversation, turn)), firstRun);
  EXPECT_EQ(tool->runs, 1) << "a call that already ran gives its known result";
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].as<ToolManagerEvent::AuthorizedCompleted>()->toolCall.authorizationState,
            ToolCallAuthorizationState::userApproved);

  events.clear();
  // No batch held c2 and it has no earlier result, so approving it counts as a refusal, in the
  // returned content and in the state sent with the event.
  const auto stranger = await(mainActor, manager->executeApproved(call("c2", "bash"), conversation, turn));
  EXPECT_EQ(stranger.content, "User rejected the tool execution request.");
  EXPECT_TRUE(stranger.isError);
  EXPECT_EQ(tool->runs, 1) << "a call no batch held does not run";
  ASSERT_EQ(eventsOf<ToolManagerEvent::AuthorizedCompleted>().size(), 1u);
  EXPECT_EQ(eventsOf<ToolManagerEvent::AuthorizedCompleted>()[0].toolCall.authorizationState,
            ToolCallAuthorizationState::userRejected);

  const ToolCall shown = call("c3", "bash", R"({"cmd":"ls"})");
  await(mainActor, manager->executeBatch({shown}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  struct Stranger {
    const char* name;
    ToolCall call;
    std::optional<UUID> turn;
  };
  // Each entry differs from the held call in one respect, which shows that an approval is bound to
  // the arguments and the turn as well as to the id.
  const Stranger strangers[] = {
      {"other arguments", call("c3", "bash", R"({"cmd":"rm -rf ~"})"), turn},
      {"other turn", shown, UUID::random()},
      {"no turn", shown, std::nullopt},
  };
  for (const auto& entry : strangers) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(await(mainActor, manager->executeApproved(entry.call, conversation, entry.turn)).content,
              "User rejected the tool execution request.");
  }
  EXPECT_EQ(tool->runs, 1);

  events.clear();
  // The three refused attempts neither used up the held call nor left a result that would answer
  // for it, so the genuine approval still runs it. The count goes from 1, left by c1, to 2.
  await(mainActor, manager->executeApproved(shown, conversation, turn));
  EXPECT_EQ(tool->runs, 2);
  ASSERT_EQ(eventsOf<ToolManagerEvent::Started>().size(), 1u);
  EXPECT_EQ(eventsOf<ToolManagerEvent::Started>()[0].toolCall.authorizationState,
            ToolCallAuthorizationState::userApproved);
  await(mainActor, manager->executeApproved(shown, conversation, turn));
  EXPECT_EQ(tool->runs, 2) << "the second approval gives the cached result";
}

TEST_F(DefaultToolManagerTest, ARefusedCallIsDroppedAndRecorded) {
  auto store = attachStore();
  auto tool = addTool("bash", CommandRiskLevel::high);
  const ToolCall first = call("c1", "bash");
  const ToolCall second = call("c2", "bash");
  // Each call gets its own batch because a batch stops at the first call it holds; in a shared
  // batch c2 would never be held.
  for (const auto& held : {first, second}) {
    await(mainActor,
          manager->executeBatch({held}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  }

  events.clear();
  const auto refused = await(mainActor, manager->reject(first, conversation, turn));
  EXPECT_EQ(refused.content, "Tool execution was rejected by the user.");
  EXPECT_TRUE(refused.isError);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].as<ToolManagerEvent::AuthorizedCompleted>()->toolCall.authorizationState,
            ToolCallAuthorizationState::userRejected);

  // Refusing through an answer gives a different text from calling reject, and the records keep
  // the two apart.
  const auto answered = await(mainActor, manager->resolveApproval("no", second, conversation, turn));
  EXPECT_EQ(answered.content, "User rejected the tool execution request.");

  // Neither can be approved afterwards: the recorded refusal is the call's known result.
  const std::pair<ToolCall, std::string> late[] = {{first, "Tool execution was rejected by the user."},
                                                   {second, "User rejected the tool execution request."}};
  for (const auto& [lateCall, content] : late) {
    const auto result = await(mainActor, manager->resolveApproval("yes", lateCall, conversation, turn));
    EXPECT_EQ(result.content, content);
    EXPECT_TRUE(result.isError);
  }
  EXPECT_EQ(tool->runs, 0);

  // Two records although the tool never ran: a refusal is recorded as the outcome of the call, and
  // the late approvals add none.
  const auto records = await(mainActor, manager->toolCallRecords(turn));
  ASSERT_EQ(records.size(), 2u);
  std::map<std::string, ToolCallRecord> byCall;
  for (const auto& record : records) byCall[*record.toolCallID] = record;
  EXPECT_EQ(byCall["c1"].resultContent, "Tool execution was rejected by the user.");
  EXPECT_EQ(byCall["c2"].resultContent, "User rejected the tool execution request.");
  EXPECT_EQ(byCall["c2"].riskLevel, "high");
  EXPECT_TRUE(byCall["c2"].resultIsError);
}

struct AnswerCase {
  std::string answer;
  bool runs;
};

// An answer is trimmed and compared without regard to case, and the whole of it has to match. "
// approved\n" and "YES" therefore run the call, while "yes!" and "ok sure" refuse it although they
// contain or resemble a yes.
TEST_F(DefaultToolManagerTest, AnswersToAHeldCallRunItOnlyOnAYes) {
  auto tool = addTool("bash", CommandRiskLevel::high);
  const AnswerCase cases[] = {
      {" approved\n", true}, {"YES", true},      {"允许", true},  {"Approved", true},
      {"yes!", false},       {"ok sure", false}, {"是的", false}, {"", false},
  };
  int index = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.answer);
    // A new id for each case, since a result left by an earlier case would otherwise answer for
    // this one.
    const ToolCall held = call("c" + std::to_string(index++), "bash");
    await(mainActor,
          manager->executeBatch({held}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
    // The tool is shared by all cases and its count keeps growing, so the difference is checked
    // and not the total.
    const int before = tool->runs;
    const auto result = await(mainActor, manager->resolveApproval(entry.answer, held, conversation, turn));
    EXPECT_EQ(tool->runs - before, entry.runs ? 1 : 0);
    if (!entry.runs) {
      EXPECT_EQ(result.content, "User rejected the tool execution request.");
      EXPECT_TRUE(result.isError);
    }
    // The same answer again never runs the call a second time.
    await(mainActor, manager->resolveApproval(entry.answer, held, conversation, turn));
    EXPECT_EQ(tool->runs - before, entry.runs ? 1 : 0);
  }
}

TEST_F(DefaultToolManagerTest, HeldCallsWithoutALevelRunOnApprovalAndOtherAnswersBecomeTheResult) {
  auto medium = addTool("ask", CommandRiskLevel::medium);
  medium->run = [](const ToolArgumentDictionary&) {
    return ToolCallResult{.content = "Which colour?", .awaitingUserResponse = true};
  };
  EXPECT_EQ(await(mainActor, manager->resolveApproval("blue", call("c", "ask"), conversation, turn)).content,
            "User rejected the tool execution request.")
      << "a call that asked nothing takes no answer";
  // This run ends with a question to the user, which is what lets the next answer in. That answer
  // becomes the content as typed, with its spaces, and the tool is not run again.
  execute(call("c", "ask"), turn);
  const auto answered = await(mainActor, manager->resolveApproval("  blue  ", call("c", "ask"), conversation, turn));
  EXPECT_EQ(answered.content, "  blue  ");
  EXPECT_FALSE(answered.isError);
  EXPECT_EQ(medium->runs, 1);

  // No risk level: held like a high-risk call, and an approval runs it (into its own failure).
  const ToolCall ghost = call("g", "ghost");
  await(mainActor, manager->executeBatch({ghost}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  const auto notFound = await(mainActor, manager->resolveApproval("approved", ghost, conversation, turn));
  EXPECT_EQ(notFound.content, "Tool not found: ghost");
  EXPECT_TRUE(notFound.isError);
  const ToolCall broken = call("b", "ask", "[1]");
  await(mainActor,
        manager->executeBatch({broken}, ToolExecutionPolicy::requireApprovalForHighRisk, conversation, turn));
  const auto undecodable = await(mainActor, manager->resolveApproval("yes", broken, conversation, turn));
  EXPECT_EQ(undecodable.content, "Tool execution failed: Tool arguments must be a JSON object");

  auto high = addTool("bash", CommandRiskLevel::high);
  // The tool's own reading of the answer goes before the general one: a "yes" is turned into a
  // refusal with the tool's message.
  high->override_ = ToolUserResponseAction::reject("not like this");
  const auto refused = await(mainActor, manager->resolveApproval("yes", call("c", "bash"), conversation, turn));
  EXPECT_EQ(refused.content, "not like this");
  EXPECT_TRUE(refused.isError);

  // Now any text counts as approval to the tool, but the call must still be held. The first
  // attempt on x runs nothing; after a batch has held it, the same answer runs it once.
  high->override_ = ToolUserResponseAction::reexecute();
  await(mainActor, manager->resolveApproval("whatever", call("x", "bash"), conversation, turn));
  EXPECT_EQ(high->runs, 0) << "the tool's own approval is bound to a held call too";
  await(mainActor, manager->executeBatch({call("x", "bash")}, ToolExecutionPolicy::requireApprovalForHighRisk,
                                         conversation, turn));
  await(mainActor, manager->resolveApproval("whatever", call("x", "bash"), conversation, turn));
  EXPECT_EQ(high->runs, 1);
}

TEST_F(DefaultToolManagerTest, DeletionsForgetResultsByConversationAndTurn) {
  addTool("read");
  const UUID other = UUID::random();
  const UUID otherTurn = UUID::random();
  // The four results differ in turn or conversation. c4 shares its turn with c1 but belongs to
  // another conversation, so it shows that deleting a turn affects the named conversation alone.
  execute(call("c1", "read"), turn);
  execute(call("c2", "read"), otherTurn);
  execute(call("c3", "read"), std::nullopt);
  execute(call("c4", "read"), turn, other);

  // An empty list of turns deletes nothing; it does not stand for all turns.
  await(mainActor, manager->turnsDeleted({}, conversation));
  EXPECT_TRUE(await(mainActor, manager->cachedResult("c1", conversation, turn)));
  await(mainActor, manager->turnsDeleted({turn}, conversation));
  EXPECT_FALSE(await(mainActor, manager->cachedResult("c1", conversation, turn)));
  EXPECT_FALSE(await(mainActor, manager->latestResult("c1")));
  EXPECT_TRUE(await(mainActor, manager->cachedResult("c2", conversation, otherTurn)));
  EXPECT_TRUE(await(mainActor, manager->cachedResult("c3", conversation, std::nullopt)));
  EXPECT_TRUE(await(mainActor, manager->cachedResult("c4", other, turn)));

  // Deleting the conversation also reaches c3, which has no turn and which no deletion by turn
  // removed.
  await(mainActor, manager->conversationDeleted(conversation));
  EXPECT_FALSE(await(mainActor, manager->cachedResult("c3", conversation, std::nullopt)));
  EXPECT_TRUE(await(mainActor, manager->latestResult("c4")));
}

TEST_F(DefaultToolManagerTest, LookupsFallBackToTheStore) {
  auto store = attachStore();
  auto tool = addTool("ask");
  tool->run = [](const ToolArgumentDictionary&) {
    // The interaction state is filled in so that the comparison with the stored result further
    // down covers it too.
    return ToolCallResult{.content = "answered", .interactionState = ToolCallInteractionState::answered("blue")};
  };
  const UUID later = UUID::random();
  // The same call id and turn are used in two conversations, so the conversation alone separates
  // the two results.
  const auto inA = execute(call("c1", "ask"), turn);
  const auto inB = execute(call("c1", "ask"), turn, later);
  EXPECT_EQ(await(mainActor, manager->latestResult("c1")), inB);

  // Not cached without a turn, so the conversation's newest stored record answers, read back whole.
  EXPECT_EQ(await(mainActor, manager->cachedResult("c1", conversation, std::nullopt)), inA);

  // The latest key was B's: once B is gone the store answers with A's record.
  await(mainActor, manager->conversationDeleted(later));
  EXPECT_EQ(await(mainActor, manager->latestResult("c1")), inA);
  // Both runs used this turn, so the one record left shows that deleting the later conversation
  // removed its record from the store as well.
  EXPECT_TRUE(await(mainActor, manager->toolCallRecords(std::vector<UUID>{turn})).size() == 1u);

  // An empty call id is stored without one: only the cache finds it.
  execute(call("", "ask"), turn);
  EXPECT_TRUE(await(mainActor, manager->cachedResult("", conversation, turn)));
  EXPECT_FALSE(await(mainActor, manager->cachedResult("", conversation, std::nullopt)));
}

// Repeats the deletion of the previous test without a store to fall back on. The latest result of
// c1 was the later conversation's, and deleting that one does not move the lookup back to the
// earlier result.
TEST_F(DefaultToolManagerTest, WithoutAStoreLookupsAnswerFromTheCacheAlone) {
  addTool("read");
  const UUID later = UUID::random();
  execute(call("c1", "read"), turn);
  execute(call("c1", "read"), turn, later);
  await(mainActor, manager->conversationDeleted(later));
  EXPECT_EQ(await(mainActor, manager->latestResult("c1")), std::nullopt);  // A's result stays cached under its own key
  EXPECT_TRUE(await(mainActor, manager->cachedResult("c1", conversation, turn)));
  // Without a store the records are an empty list, not an error.
  EXPECT_TRUE(await(mainActor, manager->toolCallRecords(turn)).empty());
}

}  // namespace

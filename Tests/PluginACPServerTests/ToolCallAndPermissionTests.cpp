// Tool calls from announcement to end state, and suspended turns as permission requests.
#include <gtest/gtest.h>

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "PluginACP/ACPTurnCoordinator.hpp"
#include "ServerHarness.hpp"

namespace kivo::plugin_acp::testing {
namespace {

using provider_acp::ToolKind;
using provider_message::MessageToolCall;
using provider_message::MessageToolResult;

// A call of a stored answer, finished with `content`.
MessageToolCall finishedCall(std::string id, std::string name, std::string content, bool isError = false) {
  // The result is already set, so a row stored with this call reports the call's end at once.
  return MessageToolCall{.id = std::move(id),
                         .name = std::move(name),
                         .arguments = "{}",
                         .result = MessageToolResult{.content = std::move(content), .isError = isError}};
}

// One running prompt of a fresh session.
struct RunningPrompt {
  // Constructed first, since the session and the conversation are read from the running server.
  ServerHarness server;
  std::string session;
  UUID conversation;

  // Returns with prompt 10 open and the loop's turn started and parked, so turnOf(conversation) is
  // valid from here on. The session is opened without initialize().
  explicit RunningPrompt(HarnessOptions options = {}) : server(options) {
    session = server.newSession();
    conversation = server.conversationFor(session);
    server.prompt(10, session, "do it");
  }

  // Emits the event as the loop would for the current turn. The random id belongs to no stored
  // row: storeAnswer makes its own, and the tests link an announcement to its result through the
  // call id.
  void announce(std::vector<MessageToolCall> calls) {
    server.loop->emit({AgentLoopEvent::ToolCallsReceived{conversation, server.loop->turnOf(conversation),
                                                         UUID::random(), std::move(calls)}});
    server.idle();
  }
  std::string approvalPayload(const std::string& callID) {
    // Both texts come back in the permission title when the call was not announced: the risk label
    // inside the question, the reason on the line below it.
    return kit_agent_tool::ToolInteractionPayload::approvalQuestion("approval:" + callID, "中风险", "write a file")
        .encodedText();
  }
  // The one permission request among the lines.
  Json permissionRequest(const std::vector<Json>& lines) {
    const auto requests = withMethod(lines, "session/request_permission");
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? Json() : requests[0];
  }
  void choose(const Json& request, const std::string& optionID) {
    // The client's result nests the word twice: an outcome object whose own "outcome" field names
    // the case.
    server.answer(request["id"], {{"outcome", {{"outcome", "selected"}, {"optionId", optionID}}}});
  }
  // Ends the turn and gives the reply to prompt 10. It reads with output(), so the lines stay
  // there for the test to check; a prompt with another id has to be ended by hand.
  Json finish() {
    server.loop->complete(conversation);
    server.idle();
    return *answerTo(server.output(), 10);
  }
};

TEST(ToolCalls, AnnouncementsCarryTitleKindAndRawInput) {
  RunningPrompt run;
  // Three ways to fill in an announcement. c1 has a description and JSON arguments. c2 has no
  // description, so its name is the title, and its arguments do not parse, so rawInput is left
  // out. c3 has an empty description, which still wins over the name, and its empty arguments give
  // no rawInput either.
  run.announce({MessageToolCall{.id = "c1",
                                .name = "read_file",
                                .arguments = R"({"path":"/work/proj/a.txt"})",
                                .displayDescription = "读取 a.txt"},
                MessageToolCall{.id = "c2", .name = "web_search", .arguments = "not json"},
                MessageToolCall{.id = "c3", .name = "run_shell", .arguments = "", .displayDescription = ""}});
  const auto sent = updates(run.server.take());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], Json::parse(R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"读取 a.txt","kind":"read",
                                     "status":"pending","rawInput":{"path":"/work/proj/a.txt"}})"));
  EXPECT_EQ(sent[1], Json::parse(R"({"sessionUpdate":"tool_call","toolCallId":"c2","title":"web_search","kind":"search",
                                     "status":"pending"})"));
  EXPECT_EQ(sent[2], Json::parse(R"({"sessionUpdate":"tool_call","toolCallId":"c3","title":"","kind":"execute",
                                     "status":"pending"})"));
}

// The final status of call `id`, with its one text.
Json ended(const std::string& id, const std::string& status, const std::string& text) {
  // Json::array states the list explicitly, as nested braces of string pairs could otherwise be
  // read as an object.
  return Json{{"sessionUpdate", "tool_call_update"},
              {"toolCallId", id},
              {"status", status},
              {"content", Json::array({{{"type", "content"}, {"content", {{"type", "text"}, {"text", text}}}}})}};
}

// The tool_call and tool_call_update updates among the lines.
std::vector<Json> toolUpdates(const std::vector<Json>& lines) {
  std::vector<Json> found;
  for (const auto& update : updates(lines)) {
    // Leaves out message text, so a check on tool calls does not depend on what an ending writes
    // into the chat.
    if (update["sessionUpdate"] != "agent_message_chunk") found.push_back(update);
  }
  return found;
}

TEST(ToolCalls, EachCallEndsWhenItsResultIsStoredAndTheEndOfThePromptReportsOnlyTheRest) {
  struct Ending {
    const char* name;
    std::function<void(RunningPrompt&)> end;
    const char* stopReason;
  };
  // The first two endings come from the loop and the third from the client, and each has its own
  // stop reason. What happens to the open calls must be the same for all three.
  const std::vector<Ending> endings{
      {"completed", [](RunningPrompt& run) { run.server.loop->complete(run.conversation); }, "end_turn"},
      {"failed", [](RunningPrompt& run) { run.server.loop->fail(run.conversation, "gone"); }, "refusal"},
      {"cancelled", [](RunningPrompt& run) { run.server.cancel(run.session); }, "cancelled"},
  };
  const std::string question = R"({"question":"Which?","mode":"free_text"})";
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    RunningPrompt run;
    std::vector<MessageToolCall> calls;
    // "ok" and "bad" will get results, "asking" gets a question that waits for the user, and
    // "open" gets nothing.
    for (const char* id : {"ok", "bad", "open", "asking"})
      calls.push_back({.id = id, .name = "run", .arguments = "{}"});
    run.announce(calls);
    run.server.take();
    // Calls stored without a result have nothing to report, so the insertion sends no update.
    const UUID answer = run.server.storeAnswer(run.conversation, "", calls);
    EXPECT_TRUE(run.server.take().empty());

    // Each result as it is stored, in the order the calls end; a question waiting for the user is
    // no end yet.
    auto& messages = *run.server.messages;
    // Stored before "ok" although "ok" comes first in the row: the updates expected below follow
    // the order of the results, not of the calls.
    messages.updateToolCallResult(MessageToolResult{.content = "", .isError = true}, "bad", answer, run.conversation);
    // The waiting flag holds the update back, although the result has content already.
    messages.updateToolCallResult(MessageToolResult{.content = question, .awaitingUserResponse = true}, "asking",
                                  answer, run.conversation);
    messages.updateToolCallResult(MessageToolResult{.content = "text"}, "ok", answer, run.conversation);
    run.server.idle();
    EXPECT_EQ(updates(run.server.take()),
              (std::vector<Json>{ended("bad", "failed", ""), ended("ok", "completed", "text")}));

    ending.end(run);
    run.server.idle();
    const auto lines = run.server.take();
    // The rest comes in call order. "open" fails with a fixed text even when the turn completed
    // normally, and "asking" completes with the question as its text even when the turn failed or
    // was cancelled. "ok" and "bad" are not repeated.
    EXPECT_EQ(toolUpdates(lines), (std::vector<Json>{ended("open", "failed", "Tool call cancelled"),
                                                     ended("asking", "completed", question)}));
    EXPECT_EQ((*answerTo(lines, 10))["result"]["stopReason"], ending.stopReason);
    // The coordinator's record of announced calls is emptied with the prompt, so it does not grow
    // from one prompt to the next.
    EXPECT_TRUE(run.server.plugin->coordinator()->toolCallMetadata().empty());
  }
}

TEST(ToolCalls, AResultOfACallNeverAnnouncedIsSentAsAFinishedAnnouncement) {
  // A read-only call the engine ran while the answer was still streaming has a result in the turn
  // without the editor ever hearing of the call: an update would name a call the editor does not know.
  RunningPrompt run;
  // Stored without announce(), and with its result already in the row.
  run.server.storeAnswer(run.conversation, "",
                         std::vector<MessageToolCall>{{.id = "early",
                                                       .name = "read_file",
                                                       .arguments = R"({"path":"a.txt"})",
                                                       .result = MessageToolResult{.content = "text"}}});
  EXPECT_EQ(run.finish()["result"]["stopReason"], "end_turn");
  // A single tool_call takes the place of a pending announcement plus an update: it carries the
  // status, the content and the raw input together. The title is the tool's name, as no
  // description was given.
  EXPECT_EQ(updates(run.server.output()),
            std::vector<Json>{Json::parse(R"({"sessionUpdate":"tool_call","toolCallId":"early","title":"read_file",
      "kind":"read","status":"completed","content":[{"type":"content","content":{"type":"text","text":"text"}}],
      "rawInput":{"path":"a.txt"}})")});
}

TEST(ToolCalls, APromptThatNeverLearnedItsTurnReportsOnlyWhatCameAfterItsOwnMessage) {
  RunningPrompt run;
  // A first, ordinary turn leaves a finished call and a reply in the conversation, which the
  // second prompt could mistake for its own.
  run.announce({MessageToolCall{.id = "earlier", .name = "read_file", .arguments = "{}"}});
  run.server.storeAnswer(run.conversation, "the earlier reply",
                         std::vector<MessageToolCall>{{.id = "earlier",
                                                       .name = "read_file",
                                                       .arguments = "{}",
                                                       .result = MessageToolResult{.content = "earlier result"}}});
  EXPECT_EQ(run.finish()["result"]["stopReason"], "end_turn");
  run.server.take();

  // A turn of the conversation that no prompt started is running: the next prompt's runner is told
  // "turn already running", and the prompt ends with that turn without knowing its id.
  auto other = platform::async::spawn(run.server.loop->runTurn(run.conversation));
  // Lets the spawned turn start and park first. If the prompt came earlier, its own run would
  // start the turn and the case would not arise.
  run.server.idle();
  run.server.prompt(11, run.session, "and now?");
  // Announced while prompt 11 is open, which ties "now" to that prompt although its turn id is
  // unknown.
  run.announce({MessageToolCall{.id = "now", .name = "read_file", .arguments = "{}"}});
  run.server.take();
  // Both calls have results in the same row, but only "now" was announced. Without a turn id the
  // prompt has nothing to link "unannounced" to, so that one is expected to stay unreported,
  // unlike in the previous test.
  run.server.storeAnswer(
      run.conversation, "",
      std::vector<MessageToolCall>{
          {.id = "now", .name = "read_file", .arguments = "{}", .result = MessageToolResult{.content = "new result"}},
          {.id = "unannounced",
           .name = "read_file",
           .arguments = "{}",
           .result = MessageToolResult{.content = "not this prompt's"}}});
  run.server.loop->complete(run.conversation);
  run.server.idle();
  const auto lines = run.server.take();
  EXPECT_EQ(updates(lines), std::vector<Json>{Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":"now",
      "status":"completed","content":[{"type":"content","content":{"type":"text","text":"new result"}}]})")})
      << "neither the earlier turn's result nor its reply is sent again";
  EXPECT_EQ((*answerTo(lines, 11))["result"]["stopReason"], "end_turn");
  // The parked caller belonged to the spawned run, because the prompt's own run had returned at
  // once with a failure. Completing the turn therefore finishes `other`.
  EXPECT_TRUE(other.isFinished());
}

// A tool runtime whose jobs the test makes; it summarises reads only.
class ScriptedToolRuntime final : public ACPToolRuntime {
 public:
  std::optional<std::string> displayDescription(const MessageToolCall& call) const override {
    if (call.name != "read_file") return std::nullopt;
    // A missing path gives an empty one, so arguments of "{}" produce just the verb. The arguments
    // of a read must be valid JSON here.
    return "读取 " + Json::parse(call.arguments).value("path", std::string());
  }
  // A read of ".env" in the project is asked for as a sensitive file.
  std::optional<std::string> approvalReason(const MessageToolCall& call,
                                            const std::optional<std::string>& projectPath) const override {
    // The name is tested first, so the arguments of other tools are not parsed.
    if (call.name != "read_file" || Json::parse(call.arguments).value("path", std::string()) != ".env") {
      return std::nullopt;
    }
    return "a sensitive file in " + projectPath.value_or("no project");
  }
  std::shared_ptr<ACPToolJobObserverHandle> observeJobs(JobObserver observer) override {
    // One observer is kept, and the handle returned does not remove it.
    observer_ = std::move(observer);
    return std::make_shared<kivo::platform::observation::NoopObservationHandle>();
  }
  std::shared_ptr<ACPToolJobObserverHandle> observeArrivingTools(ArrivalObserver observer) override {
    arrivals_ = std::move(observer);
    return std::make_shared<kivo::platform::observation::NoopObservationHandle>();
  }
  void makeJob(const UUID& conversationID, const MessageToolCall& call) {
    // The observer is empty until the coordinator has been given this runtime, so useToolRuntime
    // has to come before the first job.
    observer_(conversationID, call, JobStage::made);
  }
  void startJob(const UUID& conversationID, const MessageToolCall& call) {
    observer_(conversationID, call, JobStage::started);
  }
  // `awaited` names what is still missing, and `ended` says the wait is over; names left at that
  // point did not arrive in time.
  void arriving(const UUID& conversationID, std::vector<std::string> awaited, bool ended = false) {
    arrivals_(conversationID, awaited, ended);
  }

 private:
  JobObserver observer_;
  ArrivalObserver arrivals_;
};

TEST(ToolCalls, EveryCallIsAnnouncedOnceWhetherItsJobOrTheModelsAnswerNamesItFirst) {
  RunningPrompt run;
  auto tools = std::make_shared<ScriptedToolRuntime>();
  // Installed after the prompt has started, which works because jobs reach the coordinator by
  // conversation.
  run.server.plugin->coordinator()->useToolRuntime(tools);
  // A read the engine starts while the answer streams, then the answer's calls, announced again
  // when the turn goes on with the calls still open, and the job of a call already announced.
  tools->makeJob(run.conversation,
                 MessageToolCall{.id = "early", .name = "read_file", .arguments = R"({"path":"a.txt"})"});
  // "early" was already announced by its job, so this adds just "cmd". The two repeats that follow
  // add nothing.
  run.announce({MessageToolCall{.id = "early", .name = "read_file", .arguments = R"({"path":"a.txt"})"},
                MessageToolCall{.id = "cmd", .name = "run_command", .arguments = "{}"}});
  run.announce({MessageToolCall{.id = "cmd", .name = "run_command", .arguments = "{}"}});
  tools->makeJob(run.conversation, MessageToolCall{.id = "cmd", .name = "run_command", .arguments = "{}"});
  // Four mentions make two announcements. The runtime's description titles the read, while for
  // "cmd" it gives none and the name is used. Arguments of "{}" parse, so rawInput is an empty
  // object rather than missing.
  EXPECT_EQ(updates(run.server.take()),
            (std::vector<Json>{Json::parse(R"({"sessionUpdate":"tool_call","toolCallId":"early","title":"读取 a.txt",
                                               "kind":"read","status":"pending","rawInput":{"path":"a.txt"}})"),
                               Json::parse(R"({"sessionUpdate":"tool_call","toolCallId":"cmd","title":"run_command",
                                               "kind":"execute","status":"pending","rawInput":{}})")}));

  // "cmd" ends with an error flag: its update says failed but still carries the text of the
  // result.
  run.server.storeAnswer(run.conversation, "",
                         std::vector<MessageToolCall>{finishedCall("early", "read_file", "text"),
                                                      finishedCall("cmd", "run_command", "exit 1", true)});
  EXPECT_EQ(run.finish()["result"]["stopReason"], "end_turn");
  // The announcements were taken above, so a second tool_call for either id would show up here.
  EXPECT_EQ(updates(run.server.output()),
            (std::vector<Json>{Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":"early",
                "status":"completed","content":[{"type":"content","content":{"type":"text","text":"text"}}]})"),
                               Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":"cmd",
                "status":"failed","content":[{"type":"content","content":{"type":"text","text":"exit 1"}}]})")}));

  // A job of a conversation whose prompt has ended is no prompt's to announce.
  run.server.take();
  // The runtime still reports to the coordinator, but with prompt 10 answered the conversation has
  // no open prompt.
  tools->makeJob(run.conversation, MessageToolCall{.id = "later", .name = "read_file", .arguments = "{}"});
  EXPECT_TRUE(run.server.take().empty());
}

TEST(ToolCalls, ACallShowsInProgressOnceWhenItsJobStartsOrTheEditorAllowsIt) {
  RunningPrompt run;
  auto tools = std::make_shared<ScriptedToolRuntime>();
  run.server.plugin->coordinator()->useToolRuntime(tools);
  const MessageToolCall read{.id = "r", .name = "read_file", .arguments = "{}"};
  const MessageToolCall write{.id = "w", .name = "write_file", .arguments = "{}"};
  // An update to running carries the id and the status and nothing else.
  const Json running = Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":"r","status":"in_progress"})");
  tools->makeJob(run.conversation, read);
  tools->startJob(run.conversation, read);
  // The repeated start is deliberate: one announcement and one in_progress update are expected
  // from these three calls.
  tools->startJob(run.conversation, read);
  run.server.idle();
  const auto sent = updates(run.server.take());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["status"], "pending");
  EXPECT_EQ(sent[1], running);

  // Allowed by the editor first, its job started after: shown running once.
  run.announce({write});
  run.server.loop->suspend(run.conversation, "w", run.approvalPayload("w"));
  run.server.idle();
  // The choice itself moves "w" to in_progress, before any job exists. The job made and started
  // next finds the call both announced and running, so neither step sends anything.
  run.choose(run.permissionRequest(run.server.take()), "allow_once");
  tools->makeJob(run.conversation, write);
  tools->startJob(run.conversation, write);
  run.server.idle();
  EXPECT_EQ(updates(run.server.take()),
            std::vector<Json>{
                Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":"w","status":"in_progress"})")});

  // A call that has ended is not shown running again.
  run.server.storeAnswer(run.conversation, "", std::vector<MessageToolCall>{finishedCall("r", "read_file", "text")});
  // The stored row already held the result, so "r" has ended. This late start must not bring it
  // back: the one update expected is its completion.
  tools->startJob(run.conversation, read);
  run.server.idle();
  EXPECT_EQ(updates(run.server.take()), std::vector<Json>{ended("r", "completed", "text")});
}

// A prompt's first request waiting for tools still on their way is shown as a note of its own,
// which ends before the prompt does, whichever way the wait ends.
TEST(ToolCalls, AWaitForArrivingToolsIsANoteThatEndsWithTheWait) {
  RunningPrompt run;
  auto tools = std::make_shared<ScriptedToolRuntime>();
  run.server.plugin->coordinator()->useToolRuntime(tools);
  // Five reports give three updates. The first opens the note, the second shortens its title, the
  // two empty ones together yield one completion, and the last finds no open note to end.
  tools->arriving(run.conversation, {R"(MCP server "a")", R"(MCP server "b")"});
  tools->arriving(run.conversation, {R"(MCP server "b")"});
  tools->arriving(run.conversation, {});
  tools->arriving(run.conversation, {}, true);
  tools->arriving(run.conversation, {R"(MCP server "b")"}, true);  // a wait that never showed: nothing
  run.server.idle();
  const auto waited = updates(run.server.take());
  ASSERT_EQ(waited.size(), 3u);
  // The server makes up the note's id, so the test reads it back and splices it into the expected
  // lines.
  const std::string id = waited[0].value("toolCallId", "");
  // The note starts as in_progress without a pending step, and its title joins the awaited names
  // with a comma.
  EXPECT_EQ(waited[0], Json::parse(R"({"sessionUpdate":"tool_call","toolCallId":")" + id +
                                   R"(","title":"Waiting for MCP server \"a\", MCP server \"b\"","kind":"other",
                                       "status":"in_progress"})"));
  EXPECT_EQ(waited[1], Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":")" + id +
                                   R"(","title":"Waiting for MCP server \"b\""})"));
  EXPECT_EQ(waited[2],
            Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":")" + id + R"(","status":"completed"})"));
  EXPECT_EQ(run.finish()["result"]["stopReason"], "end_turn");
  // The note had ended before the turn did, so the end of the prompt has nothing left to report.
  EXPECT_TRUE(updates(run.server.output()).empty());

  // What did not arrive in time is named.
  run.server.prompt(11, run.session, "again");
  // The same server is still missing when the wait ends, so the note fails and its text names that
  // server.
  tools->arriving(run.conversation, {R"(MCP server "b")"});
  tools->arriving(run.conversation, {R"(MCP server "b")"}, true);
  run.server.idle();
  const auto late = updates(run.server.take());
  ASSERT_EQ(late.size(), 2u);
  // A new wait gets a new id, so the client does not take it for the note that has already ended.
  EXPECT_NE(late[0].value("toolCallId", ""), id);
  // The second literal needs its own delimiter: the text contains a closing parenthesis followed
  // by a quote, which would end a plain raw string early.
  EXPECT_EQ(late[1], Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":")" +
                                 late[0].value("toolCallId", "") + R"json(","status":"failed","content":[{"type":"content",
      "content":{"type":"text","text":"Went on without MCP server \"b\" (not ready in time)"}}]})json"));
  // Prompt 11 is ended by hand, because finish() reads the answer to prompt 10.
  run.server.loop->complete(run.conversation);
  run.server.idle();
  run.server.take();

  // A prompt that ends while its request waits ends the note first.
  run.server.prompt(12, run.session, "and cancel");
  tools->arriving(run.conversation, {R"(MCP server "b")"});
  run.server.idle();
  const std::string open = updates(run.server.take()).at(0).value("toolCallId", "");
  run.server.cancel(run.session);
  const auto lines = run.server.take();
  // The open note ends with the same status and text as a tool call left open by a prompt.
  EXPECT_EQ(updates(lines), std::vector<Json>{Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":")" +
                                                          open + R"(","status":"failed","content":[{"type":"content",
      "content":{"type":"text","text":"Tool call cancelled"}}]})")});
  EXPECT_EQ((*answerTo(lines, 12))["result"]["stopReason"], "cancelled");
}

TEST(ToolCalls, KindFollowsTheFirstMatchingRow) {
  // The names show how matching works: READ_FILE that case does not matter, spreadsheet that a
  // word inside a word counts. run_view gives read although run_command gives execute, so the
  // order of the rows decides when several could match. Names that match no row give other.
  const std::vector<std::pair<std::string, ToolKind>> cases{
      {"READ_FILE", ToolKind::read},    {"spreadsheet", ToolKind::read}, {"code_review", ToolKind::read},
      {"str_replace", ToolKind::edit},  {"trash_it", ToolKind::delete_}, {"copy_dir", ToolKind::move},
      {"web_search", ToolKind::search}, {"run_view", ToolKind::read},    {"plan_fetch", ToolKind::fetch},
      {"terminal", ToolKind::execute},  {"http_get", ToolKind::fetch},   {"think", ToolKind::think},
      {"switch_mode", ToolKind::other}, {"ask_user", ToolKind::other},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(ACPTurnCoordinator::toolKind(name), kind) << name;
}

TEST(Permissions, ApprovalOfAnAnnouncedCallAsksWithItsMetadataAndResumesWithTheAnswer) {
  RunningPrompt run;
  run.announce({MessageToolCall{
      .id = "w1", .name = "write_file", .arguments = R"({"path":"/work/proj/x"})", .displayDescription = "写入 x"}});
  run.server.take();
  run.server.loop->suspend(run.conversation, "w1", run.approvalPayload("w1"));
  run.server.idle();
  const Json request = run.permissionRequest(run.server.take());
  // The server numbers its own requests from 1000, well away from the ids the tests use. The tool
  // call repeats the announced title, kind and input, so the client can show what it is asked to
  // allow. The session id is spliced in because the server generates it.
  EXPECT_EQ(request, Json::parse(R"({"jsonrpc":"2.0","id":1000,"method":"session/request_permission","params":{
      "sessionId":")" + run.session +
                                 R"(",
      "toolCall":{"toolCallId":"w1","title":"写入 x","kind":"edit","status":"pending","rawInput":{"path":"/work/proj/x"}},
      "options":[{"optionId":"allow_once","name":"Allow","kind":"allow_once"},
                 {"optionId":"reject_once","name":"Reject","kind":"reject_once"}]}})"));

  // Allowing does two things at once: the client sees the call running, and the loop is resumed.
  run.choose(request, "allow_once");
  EXPECT_EQ(updates(run.server.take()),
            std::vector<Json>{
                Json::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":"w1","status":"in_progress"})")});
  ASSERT_EQ(run.server.loop->resumes.size(), 1u);
  // The suspension's id is built from the call id, so w1 gives "userInput:w1". The option id does
  // not reach the loop; allow_once is turned into "approved".
  EXPECT_EQ(run.server.loop->resumes[0].suspensionID, "userInput:w1");
  EXPECT_EQ(run.server.loop->resumes[0].answer, "approved");
}

TEST(Permissions, TheTitleOfAnApprovalSaysWhyTheToolAsks) {
  RunningPrompt run;
  run.server.plugin->coordinator()->useToolRuntime(std::make_shared<ScriptedToolRuntime>());
  run.announce({MessageToolCall{.id = "env", .name = "read_file", .arguments = R"({"path":".env"})"},
                MessageToolCall{.id = "notes", .name = "read_file", .arguments = R"({"path":"notes.txt"})"}});
  run.server.take();
  // The runtime gives a reason for ".env" alone, and it follows the announced title after a dash.
  // The path in it is the directory the session was opened with. "notes" has no reason and keeps
  // its plain title.
  for (const auto& [id, title] : {std::pair{"env", "读取 .env — a sensitive file in /work/proj"},
                                  std::pair{"notes", "读取 notes.txt"}}) {
    run.server.loop->suspend(run.conversation, id, run.approvalPayload(id));
    run.server.idle();
    const Json request = run.permissionRequest(run.server.take());
    EXPECT_EQ(request["params"]["toolCall"]["title"], title);
    // Rejecting resumes the turn, which must be running again before the loop can suspend it for
    // the next call.
    run.choose(request, "reject_once");
    run.server.take();
  }
}

TEST(Permissions, ASecondApprovalInTheSameTurnIsAskedToo) {
  RunningPrompt run;
  // Neither "a" nor "b" is announced in this test, so the requests have to be built from the
  // payload.
  run.server.loop->suspend(run.conversation, "a", run.approvalPayload("a"));
  run.server.idle();
  run.choose(run.permissionRequest(run.server.take()), "allow_once");
  run.server.take();

  // The first answer resumed the turn and closed the first request, so this suspension is a new
  // question and not an overlap.
  run.server.loop->suspend(run.conversation, "b", run.approvalPayload("b"));
  run.server.idle();
  const Json second = run.permissionRequest(run.server.take());
  EXPECT_EQ(second["id"], 1001);
  // An approval of a call that was never announced: the payload's question, no kind, no input.
  EXPECT_EQ(
      second["params"]["toolCall"],
      Json::parse(
          R"({"toolCallId":"b","title":"此操作被判定为中风险，是否允许执行？\nwrite a file","status":"pending"})"));
  run.choose(second, "reject_once");
  // A rejected call did not run, so no in_progress update is sent for it.
  EXPECT_TRUE(updates(run.server.take()).empty());
  ASSERT_EQ(run.server.loop->resumes.size(), 2u);
  EXPECT_EQ(run.server.loop->resumes[1].answer, "denied");
  // Rejecting one call answers the loop with "denied" but leaves the turn alive, and the prompt
  // can still end normally.
  EXPECT_TRUE(run.server.loop->cancelled.empty());
  EXPECT_EQ(run.finish()["result"]["stopReason"], "end_turn");
}

TEST(Permissions, ASuspensionWhileTheClientIsStillBeingAskedCancelsTheTurnWithoutAskingAgain) {
  RunningPrompt run;
  run.server.loop->suspend(run.conversation, "a", run.approvalPayload("a"));
  run.server.idle();
  const Json first = run.permissionRequest(run.server.take());

  // The first suspension already returned the parked caller, so this one reaches the server
  // through the Suspended event alone. It also replaces "a" as the pending suspension in the loop.
  run.server.loop->suspend(run.conversation, "b", run.approvalPayload("b"));  // before the client answers
  run.server.idle();
  const auto lines = run.server.take();
  EXPECT_TRUE(withMethod(lines, "session/request_permission").empty());
  // ASSERT, since front() needs an element. Only the first entry is compared, so a repeated cancel
  // of the conversation is tolerated.
  ASSERT_FALSE(run.server.loop->cancelled.empty());
  EXPECT_EQ(run.server.loop->cancelled.front(), run.conversation);
  EXPECT_EQ((*answerTo(lines, 10))["result"]["stopReason"], "cancelled");
  run.choose(first, "allow_once");  // the first request was failed with the turn: the answer is dropped
  EXPECT_TRUE(run.server.take().empty());
  EXPECT_TRUE(run.server.loop->resumes.empty());
}

TEST(Permissions, AnyOtherAnswerCancelsTheTurn) {
  // Three answers that choose nothing on offer: a client that dismissed the question, an option id
  // that was not among those sent, and an outcome that is a string where an object is expected.
  for (const Json& result :
       {Json{{"outcome", {{"outcome", "cancelled"}}}},
        Json{{"outcome", {{"outcome", "selected"}, {"optionId", "allow_always"}}}}, Json{{"outcome", "selected"}}}) {
    RunningPrompt run;
    run.server.loop->suspend(run.conversation, "a", run.approvalPayload("a"));
    run.server.idle();
    run.server.answer(run.permissionRequest(run.server.take())["id"], result);
    EXPECT_TRUE(run.server.loop->resumes.empty()) << result;
    // Compares the whole list, so the turn is cancelled exactly once.
    EXPECT_EQ(run.server.loop->cancelled, std::vector<UUID>{run.conversation});
    EXPECT_EQ((*answerTo(run.server.output(), 10))["result"]["stopReason"], "cancelled") << result;
  }
}

TEST(Permissions, ChoiceQuestionsOfferTheirLabels) {
  RunningPrompt run;
  // The options mix plain strings with objects that hold their text under label, value or text.
  // Empty ones are dropped, a description does not stand in for an empty label, and the second
  // "allow red" is a duplicate: seven entries leave four.
  run.server.loop->suspend(
      run.conversation, "q",
      R"({"question":"Which one?","mode":"choice","options":["allow red","",{"label":"blue"},{"label":"","description":"x"},
          {"value":"green"},{"text":"grey"},"allow red"]})");
  run.server.idle();
  const Json request = run.permissionRequest(run.server.take());
  EXPECT_EQ(request["params"]["toolCall"],
            Json::parse(R"({"toolCallId":"q","title":"Which one?","status":"pending"})"));
  std::vector<std::string> offered;
  for (const auto& option : request["params"]["options"]) {
    // The label serves as id and name alike, because the chosen id is handed to the loop as the
    // answer without translation.
    EXPECT_EQ(option["optionId"], option["name"]);
    EXPECT_EQ(option["kind"], "allow_once");
    offered.push_back(option["optionId"]);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"allow red", "blue", "green", "grey"}));
  run.choose(request, "allow red");
  EXPECT_EQ(updates(run.server.take()).size(), 1u);  // a label beginning with "allow" counts as allowing
  EXPECT_EQ(run.server.loop->resumes.at(0).answer, "allow red");
}

TEST(Permissions, YesNoQuestionsAnswerApprovedOrDenied) {
  RunningPrompt run;
  // Built by hand because this suspension has no tool call, which the loop's suspend() would
  // require.
  run.server.loop->suspendWith(AgentLoopSuspension{.suspensionID = "s7",
                                                   .conversationID = run.conversation,
                                                   .toolCallID = std::nullopt,
                                                   .kind = "userInput",
                                                   .payload = R"({"question":"Proceed?","mode":"yes_no"})"});
  run.server.idle();
  const Json request = run.permissionRequest(run.server.take());
  // The client needs some call id to show, so one is made from the suspension: s7 gives "ask-s7".
  EXPECT_EQ(request["params"]["toolCall"]["toolCallId"], "ask-s7");
  EXPECT_EQ(request["params"]["options"], Json::parse(R"([{"optionId":"yes","name":"Yes","kind":"allow_once"},
                                                            {"optionId":"no","name":"No","kind":"reject_once"}])"));
  run.choose(request, "yes");
  // Choosing yes sends no in_progress update, unlike allowing an approval, yet the loop still gets
  // "approved".
  EXPECT_TRUE(updates(run.server.take()).empty());
  EXPECT_EQ(run.server.loop->resumes.at(0).answer, "approved");
}

TEST(Permissions, QuestionsTheClientCannotAnswerByChoosingEndTheTurnNormally) {
  struct Case {
    std::string payload;
    std::string text;
  };
  // Four payloads that leave the client nothing to choose from. Free text, and a choice whose only
  // label is empty, show the question after "Input required: ". A payload that is not JSON, or
  // JSON without a mode, is shown whole as it stands.
  const std::vector<Case> cases{
      // The question goes into the text as it is, never read as a format.
      {R"({"question":"Name? 100%s %@ %d {}","mode":"free_text"})", "Input required: Name? 100%s %@ %d {}"},
      {R"({"question":"Pick","mode":"choice","options":[""]})", "Input required: Pick"},
      {"what now?", "what now?"},
      {R"({"question":"no mode"})", R"({"question":"no mode"})"},
  };
  for (const auto& c : cases) {
    RunningPrompt run;
    run.server.loop->suspend(run.conversation, "q", c.payload);
    run.server.idle();
    const auto lines = run.server.take();
    EXPECT_TRUE(withMethod(lines, "session/request_permission").empty());
    // The question goes out as ordinary message text, and the prompt then ends as a normal turn,
    // so the user can reply with the next prompt.
    EXPECT_EQ(chunkText(lines), c.text);
    EXPECT_EQ((*answerTo(lines, 10))["result"]["stopReason"], "end_turn") << c.payload;
    // The coordinator's mark for such a stop must be gone once the prompt has been answered.
    EXPECT_TRUE(run.server.plugin->coordinator()->gracefulStopConversations().empty());
  }
}

TEST(Permissions, EndOfTheTurnFailsTheOpenRequestWithoutTellingTheClient) {
  RunningPrompt run;
  run.server.loop->suspend(run.conversation, "a", run.approvalPayload("a"));
  run.server.idle();
  const Json request = run.permissionRequest(run.server.take());
  // Cancels while the permission request is open and the loop's turn is suspended, so the prompt
  // has to be answered without a parked caller to resume.
  run.server.cancel(run.session);
  const auto lines = run.server.take();
  // One line in all, the answer to the prompt: the client gets no message about its open
  // permission request.
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ((*answerTo(lines, 10))["result"]["stopReason"], "cancelled");
  // The session's permission task is cleared with the turn, so the late choice below has nothing
  // to reach.
  EXPECT_FALSE(run.server.plugin->coordinator()->hasPermissionTask(provider_acp::ACPSessionId(run.session)));
  run.choose(request, "allow_once");  // too late: dropped
  EXPECT_TRUE(run.server.take().empty());
  EXPECT_TRUE(run.server.loop->resumes.empty());
}

}  // namespace
}  // namespace kivo::plugin_acp::testing

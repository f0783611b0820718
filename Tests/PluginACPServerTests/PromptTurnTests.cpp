// Prompt turns end to end through the plugin's graph: the streamed reply, stop reasons, refusals
// of a second prompt, cancellation, the start-up watchdog and the retry service.
#include <gtest/gtest.h>

#include <chrono>

#include "ServerHarness.hpp"

namespace kivo::plugin_acp::testing {
namespace {

using namespace std::chrono_literals;

// The answers to session/prompt requests among the lines.
std::vector<Json> promptAnswers(const std::vector<Json>& lines) {
  std::vector<Json> found;
  for (const auto& line : lines) {
    // A line that carries "method" is a request or notification sent by the plugin, so it is
    // skipped even if it also has a result. The id isn't looked at: the answer to any other
    // request would be counted too, so callers compare ids or whole lines where that matters.
    if (!line.contains("method") && (line.contains("result") || line.contains("error"))) found.push_back(line);
  }
  return found;
}

// The harness's messages, reaching storage when the test says so.
class SlowlyStoredMessages final : public provider_message::MessageManaging {
 public:
  explicit SlowlyStoredMessages(std::shared_ptr<provider_message::DefaultMessageManager> inner)
      : inner_(std::move(inner)) {}

  // Parks the caller until stored() is called and returns the flag given there. The message id is
  // ignored, so one call to stored() releases the waiters for all messages at once.
  Task<bool> awaitDurable(UUID) override {
    const auto enqueue = [this](platform::async::Continuation<bool> continuation) {
      waiting.push_back(std::move(continuation));
    };
    co_return co_await platform::async::withContinuation<bool>(enqueue);
  }
  void stored(bool success) {
    // The list is moved out before anything is resumed, because a resumed coroutine may call
    // awaitDurable() again and push into waiting. Looping over the member itself could then run on
    // invalid iterators. A waiter added during the loop stays parked until the next stored().
    auto all = std::move(waiting);
    waiting.clear();
    for (auto& continuation : all) continuation.resume(success);
  }
  // Callers suspended in awaitDurable(), in order of arrival. A test that ends a turn must call
  // stored() afterwards, or these are not resumed.
  std::vector<platform::async::Continuation<bool>> waiting;

  using MessageManaging::updateToolCallResult;
  // Reads and writes from here on go straight to the inner manager, so a message can be read back
  // at once while its durability is still pending. That gap is what the test using this class
  // depends on.
  std::vector<provider_message::Message> messages(UUID id) override { return inner_->messages(id); }
  std::optional<provider_message::Message> message(UUID id, UUID c) override { return inner_->message(id, c); }
  std::optional<provider_message::Message> lastMessage(UUID c) override { return inner_->lastMessage(c); }
  std::int64_t messageCount(UUID c) override { return inner_->messageCount(c); }
  void insertMessage(provider_message::Message m, UUID c) override { inner_->insertMessage(std::move(m), c); }
  void updateMessage(UUID id, UUID c, std::string content) override { inner_->updateMessage(id, c, content); }
  void deleteMessage(UUID id, UUID c) override { inner_->deleteMessage(id, c); }
  void clearMessages(UUID c) override { inner_->clearMessages(c); }
  // An override hides the base class's other overloads of the same name, which is why the
  // using-declaration above is there.
  void updateToolCallResult(provider_message::MessageToolResult result, std::string toolCallID, UUID id, UUID c,
                            std::optional<std::string> state) override {
    inner_->updateToolCallResult(std::move(result), std::move(toolCallID), id, c, std::move(state));
  }
  std::shared_ptr<provider_message::MessageInsertedObserverHandle> addMessageInsertedObserver(
      InsertionCallback callback) override {
    return inner_->addMessageInsertedObserver(std::move(callback));
  }
  std::shared_ptr<provider_message::MessageChangeObserverHandle> addMessageChangeObserver(
      ChangeCallback callback) override {
    return inner_->addMessageChangeObserver(std::move(callback));
  }

 private:
  std::shared_ptr<provider_message::DefaultMessageManager> inner_;
};

// Ends the turn while awaitDurable() is still parked, checks that no answer has gone out, then
// releases it. Both results of the write have to lead to the same end_turn answer.
TEST(PromptTurn, APromptIsAnsweredOnlyOnceItsMessagesAreStored) {
  for (const bool success : {true, false}) {
    SCOPED_TRACE(success ? "stored" : "a write failed");
    std::shared_ptr<SlowlyStoredMessages> messages;
    HarnessOptions options;
    // The lambda hands the wrapper to the harness and also keeps a pointer to it in the test's
    // local, which is captured by reference. That local is null until the harness has called the
    // lambda, so messages must not be used before then.
    options.wrapMessages = [&messages](std::shared_ptr<provider_message::DefaultMessageManager> inner) {
      messages = std::make_shared<SlowlyStoredMessages>(std::move(inner));
      return messages;
    };
    ServerHarness server(options);
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    server.prompt(5, session, "Say hello");
    server.storeAnswer(conversation, "hello");
    server.loop->complete(conversation);
    server.idle();
    // output() is used here and take() at the end, since take() also removes the lines it returns.
    EXPECT_TRUE(promptAnswers(server.output()).empty());
    EXPECT_FALSE(server.loop->suppressed.contains(conversation));  // the turn itself has ended

    messages->stored(success);  // a failure is logged where it happened; the answer still goes out
    server.idle();
    EXPECT_EQ(promptAnswers(server.take()),
              (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":5,"result":{"stopReason":"end_turn"}})")}));
  }
}

TEST(PromptTurn, StreamedTextArrivesAsDeltasThatRebuildTheReplyIncludingSplitCharacters) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  server.prompt(5, session, "Say hello");
  EXPECT_TRUE(server.take().empty());

  // The prompt is stored as the user's message, with automatic replies switched off meanwhile.
  const auto history = server.messages->messages(conversation);
  // Has to be an ASSERT: with an empty history the indexing below would be undefined behaviour.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].role, provider_message::MessageRole::user);
  EXPECT_EQ(history[0].content, "Say hello");
  EXPECT_TRUE(server.loop->suppressed.contains(conversation));

  // Appends that only complete a character begun by an earlier one: a combining accent, the rest
  // of a ZWJ family, the second half of a flag.
  const std::vector<std::string> chunks{"Caf",
                                        "e",
                                        "\xCC\x81",
                                        " \xF0\x9F\x91\xA8",
                                        "\xE2\x80\x8D\xF0\x9F\x91\xA9",
                                        " \xF0\x9F\x87\xAB",
                                        "\xF0\x9F\x87\xB7",
                                        "!"};
  std::string reply;
  for (const auto& chunk : chunks) reply += chunk;
  server.stream(conversation, chunks);
  // The stored reply equals the streamed text, so nothing is left to send when the turn completes.
  // A delta worked out wrongly would show up as an extra or altered update.
  server.storeAnswer(conversation, reply);
  server.loop->complete(conversation);
  server.idle();

  const auto lines = server.take();
  const auto sent = updates(lines);
  // Eight appends must give eight updates. This count also keeps the session id loop below from
  // passing on an empty list.
  EXPECT_EQ(sent.size(), chunks.size());  // one update per append, no final repeat of the text
  EXPECT_EQ(chunkText(lines), reply);
  for (const auto& line : withMethod(lines, "session/update")) EXPECT_EQ(line["params"]["sessionId"], session);
  EXPECT_EQ(promptAnswers(lines),
            (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":5,"result":{"stopReason":"end_turn"}})")}));
  EXPECT_FALSE(server.loop->suppressed.contains(conversation));
}

// Nothing is streamed in this test, so the reply text has to come from the stored message at the
// end of the turn. Each case gets a fresh harness, so no state carries over from the one before.
TEST(PromptTurn, StopReasonFollowsTheLastAssistantMessageAndUnstreamedTextIsSentWhole) {
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  };
  // Two spellings lead to max_tokens and two to refusal, while "stop" and a missing reason both
  // give end_turn.
  for (const Case& c :
       {Case{"length", "max_tokens"}, Case{"max_tokens", "max_tokens"}, Case{"content_filter", "refusal"},
        Case{"refusal", "refusal"}, Case{"stop", "end_turn"}, Case{std::nullopt, "end_turn"}}) {
    ServerHarness server;
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    server.prompt(3, session, "go");
    // An earlier assistant message with no text and no reason. If it were consulted instead of the
    // last one, the "length" case would end as end_turn and the text would be missing.
    server.storeAnswer(conversation, "", std::nullopt, std::nullopt);
    server.storeAnswer(conversation, "the whole reply", std::nullopt, c.stored);
    server.loop->complete(conversation);
    server.idle();
    const auto lines = server.take();
    EXPECT_EQ(chunkText(lines), "the whole reply");
    ASSERT_EQ(promptAnswers(lines).size(), 1u);
    EXPECT_EQ(promptAnswers(lines)[0]["result"]["stopReason"], c.expected) << c.stored.value_or("none");
  }
}

TEST(PromptTurn, WithoutAStreamingServiceTheReplyArrivesWhenTheTurnEnds) {
  ServerHarness server(HarnessOptions{.streaming = false});
  // Confirms that the option really removed the service. Otherwise the rest of the test could pass
  // by way of the streaming path.
  EXPECT_EQ(server.plugin->coordinator()->streaming(), nullptr);
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  server.prompt(3, session, "go");
  server.storeAnswer(conversation, "all at once");
  server.loop->complete(conversation);
  server.idle();
  const auto lines = server.take();
  EXPECT_EQ(chunkText(lines), "all at once");
  // at(0) throws when there is no answer, so a missing one fails the test instead of reading past
  // the end of the vector.
  EXPECT_EQ(promptAnswers(lines).at(0)["result"]["stopReason"], "end_turn");
}

// The second prompt arrives while the first turn is still waiting on the loop. It gets an error
// under its own id 2, and completing the turn then answers id 1.
TEST(PromptTurn, ASecondPromptWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  server.prompt(1, session, "first");
  server.prompt(2, session, "second");
  // -32602 is the JSON-RPC code for invalid params. Comparing the whole list also proves that the
  // refusal brought no update and no answer to the first prompt.
  const Json refusal{{"jsonrpc", "2.0"},
                     {"id", 2},
                     {"error", {{"code", -32602}, {"message", "Session already has an active turn: " + session}}}};
  EXPECT_EQ(server.take(), std::vector<Json>{refusal});
  server.loop->complete(conversation);
  server.idle();
  EXPECT_EQ(promptAnswers(server.take()).at(0)["id"], 1);
  // The one message is "first": the refused prompt must not be stored, and this test stores no
  // reply.
  EXPECT_EQ(server.messages->messages(conversation).size(), 1u);
}

// Nothing completes the loop's turn here, so the answer has to come from the cancel itself.
TEST(PromptTurn, CancelAnswersThePromptOnceWithCancelled) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  server.prompt(8, session, "long job");
  server.cancel(session);
  const auto lines = server.take();
  EXPECT_EQ(promptAnswers(lines),
            (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":8,"result":{"stopReason":"cancelled"}})")}));
  // Comparing the whole vector checks that the loop was told to cancel exactly once and for this
  // conversation.
  EXPECT_EQ(server.loop->cancelled, std::vector<UUID>{conversation});
  EXPECT_TRUE(server.plugin->coordinator()->activeTurns().empty());
}

// However a prompt ends, the session keeps none of its tasks, and its next prompt runs.
TEST(PromptTurn, APromptThatEndedLeavesNoTaskOfItsSessionBehind) {
  struct Case {
    const char* name;
    // How the first prompt is brought to its end. The session is passed for a cancel, which goes
    // through the protocol, and the conversation for an outcome that comes from the loop.
    std::function<void(ServerHarness&, const std::string& session, const UUID& conversation)> end;
    const char* stopReason;
  };
  const std::vector<Case> cases{
      {"completed", [](ServerHarness& server, const std::string&, const UUID& id) { server.loop->complete(id); },
       "end_turn"},
      {"failed", [](ServerHarness& server, const std::string&, const UUID& id) { server.loop->fail(id, "no"); },
       "refusal"},
      {"cancelled", [](ServerHarness& server, const std::string& session, const UUID&) { server.cancel(session); },
       "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHarness server;
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    const auto coordinator = server.plugin->coordinator();
    const auto id = provider_acp::ACPSessionId{session};
    server.prompt(1, session, "first");
    // Shows that the runner exists while the prompt is open, so that finding none later means it
    // was removed and not that it was never registered.
    EXPECT_TRUE(coordinator->hasRunner(id));
    c.end(server, session, conversation);
    server.idle();
    EXPECT_EQ(promptAnswers(server.take()).at(0)["result"]["stopReason"], c.stopReason);
    EXPECT_FALSE(coordinator->hasRunner(id));
    EXPECT_FALSE(coordinator->hasWatchdog(id));
    EXPECT_TRUE(coordinator->activeTurns().empty());

    // Reusing the same session shows that nothing left over blocks the next prompt. A stale active
    // turn would have it refused, as a second prompt is while one runs.
    server.prompt(2, session, "second");
    server.loop->complete(conversation);
    server.idle();
    const auto answers = promptAnswers(server.take());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["id"], 2);
    EXPECT_EQ(answers[0]["result"]["stopReason"], "end_turn");
    EXPECT_FALSE(coordinator->hasRunner(id));
  }
}

// The failure's text travels as an ordinary message chunk, and the request still gets a result,
// not a JSON-RPC error.
TEST(PromptTurn, AFailedTurnSendsItsReasonAndEndsAsRefusal) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  server.prompt(4, session, "go");
  server.loop->fail(conversation, "The model is unavailable");
  server.idle();
  const auto lines = server.take();
  EXPECT_EQ(chunkText(lines), "The model is unavailable");
  EXPECT_EQ(promptAnswers(lines),
            (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":4,"result":{"stopReason":"refusal"}})")}));
}

TEST(PromptTurn, ARefusedPromptLeavesTheConversationAsItWasBeforeIt) {
  struct Case {
    const char* name;
    std::function<void(ServerHarness&, const std::string& session, const UUID& conversation)> end;
    // The message contents expected to remain, oldest first. Roles are not compared.
    std::vector<std::string> kept;
  };
  // A failed turn takes back its own prompt and partial reply, so two of the four messages remain.
  // A cancelled turn keeps all four.
  const std::vector<Case> cases{
      {"refused",
       [](ServerHarness& server, const std::string&, const UUID& id) { server.loop->fail(id, "401"); },
       {"first", "first answer"}},
      {"cancelled",
       [](ServerHarness& server, const std::string& session, const UUID&) { server.cancel(session); },
       {"first", "first answer", "second", "half an answer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHarness server;
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    // A complete first exchange comes before the turn under test, so that a rollback which removed
    // too much would be noticed.
    server.prompt(1, session, "first");
    server.storeAnswer(conversation, "first answer");
    server.loop->complete(conversation);
    server.idle();
    server.prompt(2, session, "second");
    server.storeAnswer(conversation, "half an answer");
    c.end(server, session, conversation);
    server.idle();
    std::vector<std::string> kept;
    for (const auto& message : server.messages->messages(conversation)) kept.push_back(message.content);
    EXPECT_EQ(kept, c.kept);
  }
}

// Covers three settings: unset gives 45 s, "2.5" gives 2500 ms, and "soon", which is not a number,
// falls back to 45 s. The message shows whole seconds with the fraction dropped, so 2.5 appears as
// "2s".
TEST(PromptTurn, WatchdogEndsATurnWithoutModelProgress) {
  for (const auto& [variable, wait, shown] :
       std::vector<std::tuple<std::optional<std::string>, std::chrono::milliseconds, std::string>>{
           {std::nullopt, 45s, "45"}, {"2.5", 2500ms, "2"}, {"soon", 45s, "45"}}) {
    ServerHarness server(HarnessOptions{.turnTimeout = variable});
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    server.prompt(6, session, "hello?");
    // The clock is moved by hand to one millisecond before the limit and then onto it. With "2.5"
    // that is 2499 ms, where nothing may be sent, and then 2500 ms, where the turn must end.
    server.main.advance(wait - 1ms);
    EXPECT_TRUE(server.take().empty());
    server.main.advance(1ms);
    const auto lines = server.take();
    EXPECT_EQ(chunkText(lines), "Agent did not produce a response (no LLM progress within " + shown +
                                    "s). Check that a model is configured.");
    EXPECT_EQ(promptAnswers(lines),
              (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":6,"result":{"stopReason":"refusal"}})")}));
    // Answering the editor is not enough: the loop's turn must be cancelled as well, or it would
    // go on after its prompt has ended.
    EXPECT_EQ(server.loop->cancelled, std::vector<UUID>{conversation});
  }
}

TEST(PromptTurn, ProgressBeforeTheTimeoutKeepsTheWatchdogAwayForGood) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  server.prompt(6, session, "hello?");
  server.stream(conversation, {"thinking..."});
  // Ten minutes is far beyond the 45 s default. A watchdog that merely restarted on progress would
  // also have fired by now, since nothing follows the one chunk.
  server.main.advance(10min);
  // The streamed chunk is among these lines, so the check is for the absence of an answer and not
  // for empty output.
  EXPECT_TRUE(promptAnswers(server.take()).empty());
  server.loop->complete(conversation);
  server.idle();
  EXPECT_EQ(promptAnswers(server.take()).at(0)["result"]["stopReason"], "end_turn");
}

TEST(PromptTurn, ACancelWithoutARunningPromptLeavesTheNextPromptAlone) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  // Both lines are queued before either is handled.
  server.transport->deliver(
      Json{{"jsonrpc", "2.0"}, {"method", "session/cancel"}, {"params", {{"sessionId", session}}}}.dump());
  server.transport->deliver(
      Json{{"jsonrpc", "2.0"},
           {"id", 3},
           {"method", "session/prompt"},
           {"params", {{"sessionId", session}, {"prompt", Json::array({{{"type", "text"}, {"text", "go"}}})}}}}
          .dump());
  server.idle();
  // A cancel is a notification and gets no answer of its own. The prompt must not have one yet
  // either, which would be the case if the early cancel had been remembered and applied to it.
  EXPECT_TRUE(server.take().empty());
  // Proves that the prompt reached the loop, so the empty output above means it is running and not
  // that it was dropped.
  EXPECT_TRUE(server.loop->isWaiting(conversation));
  server.loop->complete(conversation);
  server.idle();
  EXPECT_EQ(promptAnswers(server.take()).at(0)["result"]["stopReason"], "end_turn");
}

TEST(PromptTurn, TheWatchdogOfAnEndedPromptDoesNotEndTheNextOne) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  const auto promptLine = [&](int id) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "session/prompt"},
                {"params", {{"sessionId", session}, {"prompt", Json::array({{{"type", "text"}, {"text", "go"}}})}}}}
        .dump();
  };
  // The first prompt ends at once, without progress; the second line is read while it ends, so
  // the second prompt starts before the first prompt's cancelled watchdog has woken up.
  server.loop->failNextRunTurns = 1;
  server.transport->deliver(promptLine(1));
  // The lambda captures locals by reference, which holds because idle() below runs the posted work
  // before this scope ends.
  platform::async::MainActor::post([&] { server.transport->deliver(promptLine(2)); });
  server.idle();
  const auto lines = server.take();
  // Id 2 must not appear here. A watchdog or cleanup from the first prompt that acted on the
  // session's current turn would have answered the second one.
  EXPECT_EQ(promptAnswers(lines),
            (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{"stopReason":"cancelled"}})")}));
  EXPECT_EQ(chunkText(lines), "");
  EXPECT_TRUE(server.loop->isWaiting(conversation));

  // 44 s is still under the 45 s default, so the second prompt's own watchdog isn't due and the
  // output must stay empty.
  server.main.advance(44s);
  EXPECT_TRUE(server.take().empty());
  server.loop->complete(conversation);
  server.idle();
  EXPECT_EQ(promptAnswers(server.take()),
            (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":2,"result":{"stopReason":"end_turn"}})")}));
}

TEST(PromptTurn, AnOutcomeOfTurnAlreadyRunningWaitsForThatTurnsEvents) {
  ServerHarness server;
  const std::string session = server.newSession();
  const UUID conversation = server.conversationFor(session);
  // Occupies the conversation with a turn the plugin did not start. The idle() that follows lets
  // it reach its wait before the prompt arrives.
  auto other = platform::async::spawn(server.loop->runTurn(conversation));  // someone else's turn
  server.idle();
  server.prompt(2, session, "go");
  EXPECT_TRUE(server.take().empty());
  // A single completion has to serve both: the prompt is answered from this turn's event, and the
  // task spawned above finishes too.
  server.loop->complete(conversation);
  server.idle();
  EXPECT_EQ(promptAnswers(server.take()).at(0)["result"]["stopReason"], "end_turn");
  EXPECT_TRUE(other.isFinished());
}

// What the editor shows of a turn is the chunks joined: the text of each new request and the
// failure start a paragraph of their own unless the text before them ended its line.
TEST(PromptTurn, LaterRequestsAndTheFailureStartTheirOwnParagraph) {
  struct Case {
    std::vector<std::vector<std::string>> rows;  // the streamed rows, in order
    std::vector<std::string> chunks;             // the texts the editor gets
  };
  // In the first case no text ends in a newline, so both the second request and the failure begin
  // with a blank line. In the second case each row ends its line and nothing is added. In the
  // third there is no earlier text to separate from.
  const std::vector<Case> cases{
      {{{"This is cut", " in the mid"}, {"This is"}},
       {"This is cut", " in the mid", "\n\nThis is", "\n\nThe stream broke"}},
      {{{"Line one\n"}, {"Line two\n"}}, {"Line one\n", "Line two\n", "The stream broke"}},
      {{}, {"The stream broke"}},
  };
  for (const auto& c : cases) {
    ServerHarness server;
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    server.prompt(4, session, "go");
    // Each call to stream() stands for a new request, so the break belongs before the first chunk
    // of a row and not between chunks of the same row, as " in the mid" shows.
    for (const auto& row : c.rows) server.stream(conversation, row);
    server.loop->fail(conversation, "The stream broke");
    server.idle();
    std::vector<std::string> chunks;
    // The chunks are compared one by one instead of joined, so the break must be part of the text
    // that follows it and not an update of its own.
    for (const auto& update : updates(server.take())) chunks.push_back(update["content"]["text"]);
    EXPECT_EQ(chunks, c.chunks);
  }
}

TEST(PromptTurn, AFailureWhileRetryingWaitsForTheRetriedTurn) {
  for (const bool givesUp : {false, true}) {
    ServerHarness server(HarnessOptions{.retry = true});
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    server.prompt(2, session, "go");
    // The retry has to be marked before the failure is reported, because the failure is held back
    // only while a retry is pending. Without the mark the turn would end as refusal, as in the
    // failure test above.
    server.retry->retrying.insert(conversation);
    server.loop->fail(conversation, "timed out");
    server.idle();
    EXPECT_TRUE(server.take().empty());

    if (givesUp) {
      server.retry->gaveUp(conversation, "Retries exhausted");
    } else {
      server.retry->retrying.erase(conversation);
      // The retried turn has a fresh id and is known only through its events. The prompt must
      // follow it to the end although its id differs from that of the failed turn.
      const UUID retried = UUID::random();
      server.loop->emit({AgentLoopEvent::Started{conversation, retried}});
      server.loop->emit({AgentLoopEvent::Completed{conversation, retried}});
    }
    server.idle();
    const auto lines = server.take();
    // After a successful retry the first error, "timed out", must not reach the editor. After
    // giving up, the text shown is the final reason and not that first error.
    EXPECT_EQ(chunkText(lines), givesUp ? "Retries exhausted" : "");
    EXPECT_EQ(promptAnswers(lines).at(0)["result"]["stopReason"], givesUp ? "refusal" : "end_turn");
  }
}

// A retry after the failed request had shown text tells the editor, on a line of its own, that the
// answer broke off and starts again; a retry after a request that showed nothing says nothing.
TEST(PromptTurn, ARetryAfterShownTextSaysTheAnswerStartsAgain) {
  // The notice brings its own blank lines before and after, so the "Fine." that follows it needs
  // no further paragraph break.
  const std::string notice =
      "\n\n[Retrying (1/3): The request timed out.] The answer above broke off and starts again below.\n\n";
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;  // streamed before the failure; the last is the failed request's
    std::vector<std::string> chunks;
  };
  // What counts is whether the failed request itself showed text. In the third case "Step one."
  // came from an earlier request and the failed one is empty, so there is no notice, but "Fine."
  // still starts a paragraph as a new request.
  const std::vector<Case> cases{
      {"text shown", {{"T16 atte"}}, {"T16 atte", notice, "Fine."}},
      {"nothing shown", {{}}, {"Fine."}},
      {"an earlier request's text only", {{"Step one."}, {}}, {"Step one.", "\n\nFine."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHarness server(HarnessOptions{.retry = true});
    const std::string session = server.newSession();
    const UUID conversation = server.conversationFor(session);
    server.prompt(2, session, "go");
    for (const auto& row : c.rows) server.stream(conversation, row);
    server.retry->retrying.insert(conversation);
    server.loop->fail(conversation, "The request timed out.");
    // The attempt number 1 passed here is the 1 in "(1/3)", and the reason is repeated in the
    // notice.
    server.retry->schedule(conversation, 1, "The request timed out.");
    server.idle();
    // The mark is cleared before the new text arrives, so the completion below is taken as the end
    // of the prompt.
    server.retry->retrying.erase(conversation);
    server.stream(conversation, {"Fine."});
    server.storeAnswer(conversation, "Fine.");
    server.loop->complete(conversation);
    server.idle();
    const auto lines = server.take();
    std::vector<std::string> chunks;
    for (const auto& update : updates(lines)) chunks.push_back(update["content"]["text"]);
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(promptAnswers(lines).at(0)["result"]["stopReason"], "end_turn");
  }
}

// The session that was prompted second finishes first, which would expose any state shared between
// the two, such as a single current turn.
TEST(PromptTurn, TwoSessionsRunSideBySide) {
  ServerHarness server;
  const std::string a = server.newSession("/a");
  const std::string b = server.newSession("/b");
  server.prompt(1, a, "one");
  server.prompt(2, b, "two");
  server.stream(server.conversationFor(b), {"for b"});
  server.loop->complete(server.conversationFor(b));
  server.idle();
  const auto lines = server.take();
  // Session a is still waiting, so any update under its id would be text sent to the wrong
  // session.
  for (const auto& line : withMethod(lines, "session/update")) EXPECT_EQ(line["params"]["sessionId"], b);
  EXPECT_EQ(promptAnswers(lines).size(), 1u);
  EXPECT_EQ(promptAnswers(lines)[0]["id"], 2);
  // The turn left over is that of session a: finishing b must not have ended it.
  EXPECT_EQ(server.plugin->coordinator()->activeTurns().size(), 1u);
}

}  // namespace
}  // namespace kivo::plugin_acp::testing

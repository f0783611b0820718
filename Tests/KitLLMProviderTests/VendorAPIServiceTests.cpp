/*
 * Drives the vendor HTTP service through its two ways of working: one-shot sends, which are
 * retried with waits between attempts, and event streams, which are sent once. The scripted tests
 * put prepared answers behind a ScriptedService, run the task with finish(), then compare the
 * outcome with the exchanges counted by the network and the waits noted by the sleeper. The later
 * tests use the loopback server instead, where headers, chunk borders and closed connections can
 * be seen. Tests that keep the service's own sleeper wait on the main executor's timers and move
 * its clock by hand.
 */
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "KitLLM/Service/ProviderHTTPError.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderTestSupport.hpp"

namespace kivo::kit_llm::testing {
namespace {

using http::URLError;
using test::Gate;
using test::Reply;

// The default address serves the scripted tests, which open no connection; loopback tests pass an
// address of the server. Calls with equal arguments give equal requests, which a later test uses
// to show that the service left the request as it was.
http::URLRequest post(std::string url = "https://vendor.test/v1/chat") {
  http::URLRequest request;
  request.url = std::move(url);
  request.httpMethod = "POST";
  request.headers.add("Authorization", "Bearer k");
  return request;
}

// An error that carries an HTTP status of its own.
class StatusError : public std::runtime_error, public LLMHTTPErrorProviding {
 public:
  // An absent status makes an error that offers the interface but has nothing to report through
  // it; the retry table expects such an error to be final.
  explicit StatusError(std::optional<std::int64_t> status) : std::runtime_error("status error"), status_(status) {}
  std::optional<std::int64_t> statusCode() const override { return status_; }

 private:
  std::optional<std::int64_t> status_;
};

// The service over a scripted network with a recording sleeper.
struct ScriptedService {
  // Shared with the service, so a test can still count the exchanges after the service has made
  // them.
  std::shared_ptr<ScriptedNetwork> network;
  // Must stay declared before the service: members are built in declaration order, and the
  // service's initializer takes its sleeper from here.
  RecordingSleeper sleeps;
  VendorAPIService service;

  // By default three attempts with a base delay of one second, so the first backoff lies below 1
  // and the second below 2. A script may be shorter than the number of attempts: its last answer
  // is then given again.
  explicit ScriptedService(std::vector<ScriptedAnswer> script, std::int64_t maxAttempts = 3, double baseDelay = 1)
      : network(std::make_shared<ScriptedNetwork>(std::move(script))),
        service(std::nullopt, network, maxAttempts, baseDelay, sleeps.sleeper()) {}

  // Reads through the recorder's pointer, so the list includes waits noted after the service was
  // built.
  const std::vector<double>& delays() const { return *sleeps.delays; }
};

using VendorAPIServiceTest = ProviderTest;

TEST_F(VendorAPIServiceTest, InitializerBoundsItsSettings) {
  const VendorAPIService fallback;
  EXPECT_EQ(fallback.session().configuration().timeoutIntervalForRequest.count(), 300);
  EXPECT_EQ(fallback.session().configuration().timeoutIntervalForResource.count(), 600);
  EXPECT_EQ(fallback.maxAttempts(), 3);
  EXPECT_EQ(fallback.baseRetryDelay(), 1);
  // No provider is needed for real traffic: the loopback tests reach the server with a service
  // built just like this one.
  EXPECT_EQ(fallback.networkProvider(), nullptr);

  // Zero and negative counts are raised to 1, so a send makes at least one attempt and has an
  // outcome to report.
  EXPECT_EQ(VendorAPIService(std::nullopt, nullptr, 0).maxAttempts(), 1);
  EXPECT_EQ(VendorAPIService(std::nullopt, nullptr, -4).maxAttempts(), 1);
  EXPECT_EQ(VendorAPIService(std::nullopt, nullptr, 3, -2).baseRetryDelay(), 0);
  // NaN needs its own check because every ordered comparison with it is false, so whether a plain
  // clamp catches it depends on how the clamp is written.
  EXPECT_EQ(VendorAPIService(std::nullopt, nullptr, 3, std::nan("")).baseRetryDelay(), 0);

  // Behaviour: one attempt only; retries without any wait.
  ScriptedService single({answer(503)}, 0);
  EXPECT_TRUE(failureOf(finish(single.service.send(post(), "b"))));
  EXPECT_EQ(single.network->count(), 1u);
  // The base of -1 becomes 0. The script's single 503 answers all three attempts.
  ScriptedService noWait({answer(503)}, 3, -1);
  EXPECT_TRUE(failureOf(finish(noWait.service.send(post(), "b"))));
  EXPECT_EQ(noWait.network->count(), 3u);
  // With a zero delay the sleeper is not called at all; a recorded wait of 0 would fail here.
  EXPECT_TRUE(noWait.delays().empty());
}

// The cases sit on both sides of each border. 199 and 300 fail although they are not error codes,
// 429 is the one 4xx status here that is retried, and 599 is retried while 600 is already outside
// the server error range.
TEST_F(VendorAPIServiceTest, StatusOutside200To299FailsWithHTTPStatus) {
  struct Case {
    int status;
    bool passes;
    std::size_t attempts;
  };
  for (const Case c :
       {Case{200, true, 1}, Case{299, true, 1}, Case{199, false, 1}, Case{300, false, 1}, Case{400, false, 1},
        Case{404, false, 1}, Case{429, false, 3}, Case{500, false, 3}, Case{599, false, 3}, Case{600, false, 1}}) {
    SCOPED_TRACE(c.status);
    // One answer is enough for the retried cases as well, since it repeats for the second and
    // third attempt.
    ScriptedService s({answer(c.status, "body")});
    auto handle = finish(s.service.send(post(), "b"));
    EXPECT_EQ(s.network->count(), c.attempts);
    if (c.passes) {
      EXPECT_EQ(handle.result(), "body");
    } else {
      // A status that used up its retries is reported in the same form as one that failed at once:
      // kind, status and body summary.
      expectError<VendorAPIError>(failureOf(handle), [&](const VendorAPIError& e) {
        EXPECT_EQ(e.kind(), VendorAPIError::Kind::httpStatus);
        EXPECT_EQ(e.statusCode(), c.status);
        EXPECT_EQ(e.summary(), "body");
      });
    }
  }
}

TEST_F(VendorAPIServiceTest, SummaryIsTheFirst200CharactersOfAUTF8Body) {
  // 199 letters, then "e" with a combining accent (one character of three bytes), then more.
  const std::string head = std::string(199, 'a') + "e\xCC\x81";
  struct Case {
    const char* name;
    std::string body;
    std::string summary;
  };
  // The long case tells characters from bytes and code points. Its 199 letters plus "e" already
  // make 200 of either, so a cut by those counts would lose the accent; counted as visible
  // characters the accent belongs to the 200th, and only "zzz" goes. A body that is not valid
  // UTF-8 gives an empty summary, not a partly readable one.
  for (const auto& c : {Case{"long text", head + "zzz", head}, Case{"short text", "bad request", "bad request"},
                        Case{"invalid UTF-8", "oops \xff\xfe", ""}, Case{"no body", "", ""}}) {
    SCOPED_TRACE(c.name);
    // Status 400 is not retried, so each case needs just one exchange.
    ScriptedService s({answer(400, c.body)});
    expectError<VendorAPIError>(failureOf(finish(s.service.send(post(), "b"))),
                                [&](const VendorAPIError& e) { EXPECT_EQ(e.summary(), c.summary); });
  }
}

TEST_F(VendorAPIServiceTest, RetryAfterReplacesTheBackoffAndIsCappedAt60Seconds) {
  struct Case {
    const char* name;
    http::HTTPHeaders headers;
    std::optional<double> delay;  // absent: the backoff, in [0.5, 1)
  };
  // A usable header value replaces the computed wait: 5 gives 5, and 120 is cut to 60. A number
  // too long for an integer still counts as a long delay and is cut too, instead of being treated
  // as unreadable. Zero, a past date and plain words fall back to the backoff, so none of them
  // causes an immediate retry.
  const std::vector<Case> cases = {
      {"seconds", {{"Retry-After", "5"}}, 5},
      {"name in another case", {{"retry-after", "7"}}, 7},
      {"above the cap", {{"Retry-After", "120"}}, 60},
      {"more digits than any integer holds", {{"Retry-After", "99999999999999999999999999"}}, 60},
      {"zero", {{"Retry-After", "0"}}, std::nullopt},
      {"a date in the past", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
      {"not a delay", {{"Retry-After", "soon"}}, std::nullopt},
      {"no header", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 429 brings about exactly one wait and the 200 then ends the operation, which leaves one
    // delay to examine.
    ScriptedService s({answer(429, "slow down", c.headers), answer(200, "ok")});
    EXPECT_EQ(finish(s.service.send(post(), "b")).result(), "ok");
    // Must be fatal, because the lines below index the first delay.
    ASSERT_EQ(s.delays().size(), 1u);
    if (c.delay) {
      EXPECT_EQ(s.delays()[0], *c.delay);
    } else {
      // The computed backoff is checked as a range: base 1 × 2^0 = 1 is the excluded upper end,
      // and half of it the lower end.
      EXPECT_GE(s.delays()[0], 0.5);
      EXPECT_LT(s.delays()[0], 1.0);
    }
  }
}

TEST_F(VendorAPIServiceTest, ServerErrorsAreTriedThreeTimesWithGrowingBackoff) {
  // The three bodies differ so that the summary shows which failure is reported: the last one, not
  // the first.
  ScriptedService s({answer(503, "first"), answer(503, "second"), answer(503, "third")});
  expectError<VendorAPIError>(failureOf(finish(s.service.send(post(), "b"))),
                              [](const VendorAPIError& e) { EXPECT_EQ(e.summary(), "third"); });
  EXPECT_EQ(s.network->count(), 3u);
  // Three attempts have two gaps; nothing is waited for after the final failure.
  ASSERT_EQ(s.delays().size(), 2u);
  EXPECT_GE(s.delays()[0], 0.5);
  EXPECT_LT(s.delays()[0], 1.0);
  // The second range is 1 × 2^1 = 2 and its half. It begins where the first one ends, so the
  // second wait is longer than the first wherever the two values fall.
  EXPECT_GE(s.delays()[1], 1.0);
  EXPECT_LT(s.delays()[1], 2.0);
}

TEST_F(VendorAPIServiceTest, RetriesTransientTransportFailuresOnly) {
  struct Case {
    const char* name;
    ScriptedAnswer failure;
    // 2 means that the failure was retried and the second answer succeeded; 1 means that it was
    // passed on at once.
    std::size_t attempts;
  };
  // Errors that look alike are kept apart: a failed secure connection is retried, an untrusted
  // certificate is not. An error with a status of its own follows the same rule as a status
  // received from the server, so 502 is retried and 404 is final.
  const std::vector<Case> cases = {
      {"timed out", failing(URLError(URLError::timedOut)), 2},
      {"offline", failing(URLError(URLError::notConnectedToInternet)), 2},
      {"cannot connect", failing(URLError(URLError::cannotConnectToHost)), 2},
      {"connection lost", failing(URLError(URLError::networkConnectionLost)), 2},
      {"TLS failure", failing(URLError(URLError::secureConnectionFailed)), 2},
      {"cancelled request", failing(URLError(URLError::cancelled)), 1},
      {"host not found", failing(URLError(URLError::cannotFindHost)), 1},
      {"bad certificate", failing(URLError(URLError::serverCertificateUntrusted)), 1},
      {"status error 502", failing(StatusError(502)), 2},
      {"status error 404", failing(StatusError(404)), 1},
      {"status error without status", failing(StatusError(std::nullopt)), 1},
      {"another error", failing(std::runtime_error("boom")), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The good second answer is there in every case, so a wrong retry would show up as a success
    // instead of another failure.
    ScriptedService s({c.failure, answer(200, "ok")});
    auto handle = finish(s.service.send(post(), "b"));
    EXPECT_EQ(s.network->count(), c.attempts);
    if (c.attempts == 2) {
      EXPECT_EQ(handle.result(), "ok");
      ASSERT_EQ(s.delays().size(), 1u);
      EXPECT_GE(s.delays()[0], 0.5);  // the backoff: no failure of this kind gives a delay of its own
    } else {
      EXPECT_TRUE(failureOf(handle));
      EXPECT_TRUE(s.delays().empty());
    }
  }
}

TEST_F(VendorAPIServiceTest, CancellationEndsTheOperationWithoutAnotherAttempt) {
  // Cancelled before the first attempt: nothing is sent.
  {
    ScriptedService s({answer(200, "ok")});
    // Spawned without running the executor, so the cancellation arrives before the task's first
    // step; start() would already have sent the request.
    auto handle = async::spawn(s.service.send(post(), "b"));
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(async::isCancellationError(failureOf(handle)));
    EXPECT_EQ(s.network->count(), 0u);
  }
  // Cancelled while the real sleeper waits between attempts: its cancellation error, no second try.
  {
    // No sleeper is passed to this service, so its wait is a real timer on the main executor.
    auto network = std::make_shared<ScriptedNetwork>(std::vector{answer(503), answer(200, "ok")});
    VendorAPIService service(std::nullopt, network);
    auto handle = start(service.send(post(), "b"));
    // Makes sure that the first attempt is over and the task is parked in its wait; otherwise the
    // cancellation below would test another moment.
    ASSERT_FALSE(handle.isFinished());
    EXPECT_EQ(main.executor().pendingTimerCount(), 1u);
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(async::isCancellationError(failureOf(handle)));
    EXPECT_EQ(network->count(), 1u);
  }
  // A sleeper that fails ends the operation with its error.
  {
    auto network = std::make_shared<ScriptedNetwork>(std::vector{answer(503), answer(200, "ok")});
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore kept in the returned task and appears when the service awaits it, not
    // when the sleeper is called.
    VendorAPIService service(std::nullopt, network, 3, 1, [](double) -> Task<void> {
      throw std::runtime_error("no more waiting");
      co_return;
    });
    expectError<std::runtime_error>(failureOf(finish(service.send(post(), "b"))),
                                    [](const std::runtime_error& e) { EXPECT_STREQ(e.what(), "no more waiting"); });
    // The good second answer stays unused: a failed wait is not taken as leave to try again.
    EXPECT_EQ(network->count(), 1u);
  }
}

TEST_F(VendorAPIServiceTest, AHugeBackoffWaitsInsteadOfOverflowing) {
  // base × 2^(attempt − 1) past the largest double: the wait saturates rather than wrapping round
  // to a negative or zero delay that would retry at once.
  auto network = std::make_shared<ScriptedNetwork>(std::vector{answer(503), answer(200, "ok")});
  // The first wait is base × 2^0, so it is already of this size without any doubling.
  VendorAPIService service(std::nullopt, network, 3, std::numeric_limits<double>::max());
  auto handle = start(service.send(post(), "b"));
  EXPECT_EQ(main.executor().pendingTimerCount(), 1u);
  // Runs a century of virtual time at once. A delay that had wrapped to zero or below would come
  // due within it, and the second answer would have finished the task.
  main.advance(std::chrono::hours(24 * 365 * 100));
  EXPECT_FALSE(handle.isFinished());
  EXPECT_EQ(network->count(), 1u);
  // The wait does not end within the test, so the task is brought to its end by cancelling it.
  handle.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(async::isCancellationError(failureOf(handle)));
}

TEST_F(VendorAPIServiceTest, BodiesReachTheNetworkLayerAsGiven) {
  // The 500 forces a second exchange, so the loop below also checks that a retry repeats body and
  // request unchanged.
  ScriptedService s({answer(500), answer(200, "ok")});
  // Keys are given out of order and nested, to show that the text sent is sorted at both levels,
  // keeps null and writes "é" as it is, not as an escape.
  platform::json::Json body = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"mid", "é"}};
  EXPECT_EQ(finish(s.service.sendJSON(post(), body)).result(), "ok");
  ASSERT_EQ(s.network->count(), 2u);
  for (const auto& exchange : s.network->exchanges()) {
    EXPECT_EQ(exchange.body, R"({"alpha":{"a":null,"b":true},"mid":"é","zeta":1})");
    EXPECT_EQ(exchange.request, post());  // the request itself is not changed
  }

  // Without a body argument the network layer receives an empty string.
  ScriptedService bare({answer(200, "ok")});
  EXPECT_EQ(finish(bare.service.send(post())).result(), "ok");
  EXPECT_EQ(bare.network->exchanges().at(0).body, "");
}

TEST_F(VendorAPIServiceTest, AJSONBodyThatCannotBeWrittenIsNeitherSentNorRetried) {
  // JSON has no way to write NaN, so turning this value into text fails before there is a body to
  // send.
  const platform::json::Json body = {{"temperature", std::numeric_limits<double>::quiet_NaN()}};
  ScriptedService s({answer(200, "ok")});
  expectError<platform::json::JsonError>(failureOf(finish(s.service.sendJSON(post(), body))), [](const auto&) {});
  auto streamed = finish(s.service.streamJSON(post(), body, [](std::string_view) -> Task<bool> { co_return true; }));
  expectError<platform::json::JsonError>(failureOf(streamed), [](const auto&) {});
  // One count covers both calls above: neither the send nor the stream reached the network.
  EXPECT_EQ(s.network->count(), 0u);
}

TEST_F(VendorAPIServiceTest, AStreamIsSentOnce) {
  // Shared by all cases through the callback's reference, and therefore cleared at the start of
  // each.
  std::vector<std::string> seen;
  const auto collect = [&seen](std::string_view block) -> Task<bool> {
    // The block is copied because a string_view does not own its text.
    seen.emplace_back(block);
    co_return true;
  };
  // The failure is passed on at once, however transient; a connection lost after a block as a
  // stream that ended before its end signal.
  struct Case {
    const char* name;
    ScriptedAnswer first;
    std::string failure;
    std::vector<std::string> blocks;
  };
  // What was lost and when decides the error. A lost connection keeps its own error before the
  // first block and becomes an incomplete stream after it, while a timeout stays a timeout even
  // after a block. The 503 would be retried in a one-shot send.
  const std::vector<Case> cases{
      {"lost before any block",
       failing(URLError(URLError::networkConnectionLost)),
       URLError(URLError::networkConnectionLost).what(),
       {}},
      {"a busy server", failing(VendorAPIError::httpStatus(503, "busy")), "服务返回 HTTP 503：busy", {}},
      {"lost after a block",
       failing(URLError(URLError::networkConnectionLost), {"data: 1"}),
       VendorAPIError::incompleteStream().description(),
       {"data: 1"}},
      {"silent after a block",
       failing(URLError(URLError::timedOut), {"data: 1"}),
       URLError(URLError::timedOut).what(),
       {"data: 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    // The second answer is a trap: a repeated stream would succeed, add "data: again" to the
    // blocks and raise the count to 2.
    ScriptedService s({c.first, ScriptedAnswer{200, {}, {}, nullptr, {"data: again"}}});
    const auto failure = failureOf(finish(s.service.stream(post(), "b", collect)));
    // The cases fail with different error types, so they are compared by message.
    EXPECT_EQ(platform::async::errorMessage(failure), c.failure);
    EXPECT_EQ(s.network->count(), 1u);
    EXPECT_EQ(seen, c.blocks);
    EXPECT_TRUE(s.delays().empty());
  }
}

// --- Over the loopback server -----------------------------------------------------------------

TEST_F(VendorAPIServiceTest, SendsTheCallersRequestWithTheBodyOverHTTP) {
  VendorAPIService service;
  server.enqueue(Reply::status(200).body("answer"));
  http::URLRequest request = post(server.url("/v1/chat/completions"));
  request.headers.add("Content-Type", "application/json");
  EXPECT_EQ(finish(service.send(request, R"({"a":1})")).result(), "answer");
  const auto recorded = server.requests().at(0);
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.target, "/v1/chat/completions");
  EXPECT_EQ(recorded.header("Authorization"), "Bearer k");
  EXPECT_EQ(recorded.header("Content-Type"), "application/json");
  EXPECT_EQ(recorded.body, R"({"a":1})");
}

TEST_F(VendorAPIServiceTest, RetryWaitsRunOnTheTasksClock) {
  VendorAPIService service;
  server.enqueue(Reply::status(503).header("Retry-After", "2").body("busy"));
  server.enqueue(Reply::status(500).body("still busy"));
  server.enqueue(Reply::status(200).body("done"));
  // start() runs the request up to its first wait; from there the loop below moves the clock.
  auto handle = start(service.send(post(server.url("/v1/chat")), "b"));

  std::vector<double> waits;
  // Each turn jumps to the next timer and takes the clock's movement as the length of that wait.
  // The fatal assertion ends the loop if the task is unfinished but no timer is pending.
  while (!handle.isFinished()) {
    const auto before = main.executor().now();
    ASSERT_TRUE(main.executor().advanceToNextTimer());
    waits.push_back(std::chrono::duration<double>(main.executor().now() - before).count());
  }
  EXPECT_EQ(handle.result(), "done");
  EXPECT_EQ(server.requestCount(), 3u);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_DOUBLE_EQ(waits[0], 2.0);  // the server's Retry-After
  // This is the range of a second backoff, 1 × 2^1 and its half, so the attempt that waited for
  // Retry-After still counts towards the growth.
  EXPECT_GE(waits[1], 1.0);         // the backoff before the third attempt
  EXPECT_LT(waits[1], 2.0);
}

TEST_F(VendorAPIServiceTest, StreamsEventBlocksAsTheyArrive) {
  VendorAPIService service;
  // Blocks split across chunks, CR LF line ends, a character split between two chunks.
  const std::string euro = "\xE2\x82\xAC";
  // The first two chunks join into "event: a" and "data: 1", with CR LF turned into LF. The
  // comment block ": note" is passed on like the others, and the extra blank lines make no empty
  // blocks. At the end of the body the complete line "data: last" is still delivered, whereas
  // "data: lost", which has no line end, is dropped.
  server.enqueue(Reply::status(200)
                     .header("Content-Type", "text/event-stream")
                     .chunk("event: a\r\nda")
                     .chunk("ta: 1\r\n\r\n: note\n\ndata: " + euro.substr(0, 1))
                     .chunk(euro.substr(1) + "\n\n\n\ndata: last\n")
                     .chunk("data: lost"));
  std::vector<std::string> blocks;
  auto handle = finish(service.stream(post(server.url("/v1/stream")), "b", [&](std::string_view block) -> Task<bool> {
    blocks.emplace_back(block);
    co_return true;
  }));
  EXPECT_FALSE(failureOf(handle));
  EXPECT_EQ(blocks, (std::vector<std::string>{"event: a\ndata: 1", ": note", "data: " + euro, "data: last"}));
}

TEST_F(VendorAPIServiceTest, OtherWorkRunsBetweenTheBlocksOfOneLongPiece) {
  VendorAPIService service;
  // A thousand small events in one piece of the body, as a vendor that writes its answer at once
  // sends them.
  std::string body;
  for (int i = 0; i < 1000; ++i) body += "data: " + std::to_string(i) + "\n\n";
  server.enqueue(Reply::status(200).header("Content-Type", "text/event-stream").chunk(body));
  std::size_t handled = 0;
  // Stays empty if the other task never runs, which is then a different failure from running too
  // late.
  std::optional<std::size_t> handledWhenOtherWorkRan;
  auto handle = finish(service.stream(post(server.url("/v1/stream")), "b", [&](std::string_view) -> Task<bool> {
    if (handled++ == 0) {
      (void)async::spawn([&]() -> Task<void> {
        handledWhenOtherWorkRan = handled;
        co_return;
      });
    }
    co_return true;
  }));
  EXPECT_FALSE(failureOf(handle));
  EXPECT_EQ(handled, 1000u);
  ASSERT_TRUE(handledWhenOtherWorkRan);
  // Handling the whole piece without a break would give 1000 here; the stream has to let other
  // tasks in after at most 64 blocks.
  EXPECT_LE(*handledWhenOtherWorkRan, 64u);
}

TEST_F(VendorAPIServiceTest, ACallbackThatAnswersFalseEndsTheStreamSuccessfully) {
  VendorAPIService service;
  // Never opened, so the second chunk is not sent and the body stays unfinished: the stream can
  // end only through the callback's answer.
  Gate never;
  server.enqueue(Reply::status(200).chunk("data: 1\n\n").waitFor(never).chunk("data: 2\n\n"));
  int calls = 0;
  auto handle = finish(service.stream(post(server.url("/v1/stream")), "b", [&](std::string_view) -> Task<bool> {
    ++calls;
    co_return false;
  }));
  EXPECT_FALSE(failureOf(handle));
  EXPECT_EQ(calls, 1);
  // Ending early must also close the connection, not just leave it unread.
  EXPECT_TRUE(server.waitForClientClose(0));
}

TEST_F(VendorAPIServiceTest, AFailedStreamIsSummarisedFromItsBody) {
  VendorAPIService service;
  // For a stream the error body is not split into blocks; it is read for the summary, as in a
  // one-shot send.
  server.enqueue(Reply::status(400).body("{\"error\":\"prompt is too long\"}"));
  auto handle =
      finish(service.stream(post(server.url("/v1/stream")), "b", [](std::string_view) -> Task<bool> { co_return true; }));
  expectError<VendorAPIError>(failureOf(handle), [](const VendorAPIError& e) {
    EXPECT_EQ(e.statusCode(), 400);
    EXPECT_EQ(e.summary(), "{\"error\":\"prompt is too long\"}");
  });
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(VendorAPIServiceTest, AFailedStreamsLongBodyIsReadOnlyAsFarAsItsSummaryNeeds) {
  VendorAPIService service;
  // 3-byte characters past the read limit: the cut falls inside one and the summary still reads.
  std::string body;
  for (int i = 0; i < 10000; ++i) body += "错";
  // The body is 30000 bytes long and its summary needs 200 × 3 = 600. Invalid UTF-8 gives an empty
  // summary elsewhere, so a character broken by the cut must be left out before the text is
  // decoded.
  server.enqueue(Reply::status(400).body(body));
  auto handle =
      finish(service.stream(post(server.url("/v1/stream")), "b", [](std::string_view) -> Task<bool> { co_return true; }));
  expectError<VendorAPIError>(failureOf(handle), [&](const VendorAPIError& e) {
    EXPECT_EQ(e.statusCode(), 400);
    EXPECT_EQ(e.summary(), body.substr(0, 200 * 3));
  });
}

TEST_F(VendorAPIServiceTest, AStreamThatDropsAfterItsFirstBlockFailsAtOnceAsIncomplete) {
  VendorAPIService service;
  const std::string first = "data: 1\n\n";
  // The connection drops after 9 bytes, just behind the blank line that completes the first block,
  // so that block is delivered and nothing of the second arrives.
  server.enqueue(Reply::status(200).body(first + "data: 2\n\n").dropAfter(first.size()));
  // Would be used only by a second request, which must not happen once a block has been handed
  // over.
  server.enqueue(Reply::status(200).body("data: again\n\n"));
  std::vector<std::string> blocks;
  auto handle = finish(service.stream(post(server.url("/v1/stream")), "b", [&](std::string_view block) -> Task<bool> {
    blocks.emplace_back(block);
    co_return true;
  }));
  expectError<VendorAPIError>(
      failureOf(handle), [](const VendorAPIError& e) { EXPECT_EQ(e.kind(), VendorAPIError::Kind::incompleteStream); });
  EXPECT_EQ(blocks, std::vector<std::string>{"data: 1"});
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(VendorAPIServiceTest, CancellingAStreamEndsItAtOnce) {
  VendorAPIService service;
  Gate never;
  server.enqueue(Reply::status(200).chunk("data: 1\n\n").waitFor(never).chunk("data: 2\n\n"));
  // Declared before the stream is spawned so that the callback can capture it; it is assigned by
  // the time the callback first runs.
  async::TaskHandle<void> handle;
  handle = async::spawn(service.stream(post(server.url("/v1/stream")), "b", [&](std::string_view) -> Task<bool> {
    handle.cancel();  // the next read sees the cancellation
    // Answers true, so the stream's end comes from the cancellation and not from the callback's
    // refusal.
    co_return true;
  }));
  main.runUntilIdle();
  EXPECT_TRUE(handle.isFinished());
  EXPECT_TRUE(async::isCancellationError(failureOf(handle)));
  EXPECT_EQ(server.requestCount(), 1u);
  // The gate still holds the response open on the server's side, so the close seen here comes from
  // the client.
  EXPECT_TRUE(server.waitForClientClose(0));
}

}  // namespace
}  // namespace kivo::kit_llm::testing

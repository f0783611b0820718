#include <string>

#include "HttpTestSupport.hpp"
#include "Platform/Async/Cancellation.hpp"

using namespace kivo::platform;
using namespace kivo::platform::http;
using namespace kivo::platform::http::testing;
using kivo::test::Gate;
using kivo::test::Reply;

namespace {
// No idle limit: when the server holds a response open for good (a silent reply, a gate never
// opened), only the cancellation can end the wait.
const URLSession patient{URLSessionConfiguration{.timeoutIntervalForRequest = std::chrono::seconds(0)}};
}  // namespace

TEST_F(HttpTest, CancellingWhileWaitingForTheHeadEndsAtOnceAndClosesTheConnection) {
  server.setHandler([](const auto&) { return Reply::silent(); });
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "bytes" : "data");
    const std::size_t index = server.requestCount();
    bool cancelled = false;
    async::TaskHandle<void> waiting = async::spawn([&]() -> Task<void> {
      try {
        if (streamed) {
          (void)co_await patient.bytes(get("/silent"));
        } else {
          (void)co_await patient.data(get("/silent"));
        }
      } catch (const async::CancellationError&) {
        cancelled = true;
      }
    });
    // Queued behind the first task: it runs once that task waits for the head.
    async::spawn([&]() -> Task<void> {
      EXPECT_TRUE(server.waitForRequests(index + 1));
      waiting.cancel();
      co_return;
    });
    main.runUntilIdle();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(server.waitForClientClose(index));
  }
}

TEST_F(HttpTest, CancellingTheReaderMidStreamEndsAtOnceAndClosesTheConnection) {
  Gate never;
  server.enqueue(Reply::status(200).chunk("data: 1\n\n").waitFor(never).chunk("data: 2\n\n"));
  std::string received;
  bool cancelled = false;
  async::TaskHandle<void> reader;
  reader = async::spawn([&]() -> Task<void> {
    auto result = co_await patient.bytes(get("/v1/messages"));
    received = co_await readAtLeast(result.bytes, 9);
    async::spawn([&]() -> Task<void> {
      reader.cancel();
      co_return;
    });
    try {
      (void)co_await result.bytes.next();
    } catch (const async::CancellationError&) {
      cancelled = true;
    }
  });
  main.runUntilIdle();
  EXPECT_EQ(received, "data: 1\n\n");
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(server.waitForClientClose(0));
}

TEST_F(HttpTest, DroppingOrCancellingTheStreamClosesTheConnection) {
  for (const bool explicitCancel : {false, true}) {
    SCOPED_TRACE(explicitCancel ? "cancel()" : "destroyed");
    Gate never;
    server.enqueue(Reply::status(200).chunk("data: 1\n\n").waitFor(never).chunk("data: 2\n\n"));
    const std::size_t index = server.requestCount();
    std::optional<long> codeAfterCancel;
    run([&]() -> Task<void> {
      auto result = co_await patient.bytes(get("/v1/messages"));
      (void)co_await readAtLeast(result.bytes, 9);
      if (!explicitCancel) co_return;
      result.bytes.cancel();
      try {
        (void)co_await result.bytes.next();
      } catch (const URLError& error) {
        codeAfterCancel = error.code();
      }
    }());
    EXPECT_TRUE(server.waitForClientClose(index));
    if (explicitCancel) {
      EXPECT_EQ(codeAfterCancel, URLError::cancelled);
    }
  }
}

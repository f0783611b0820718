#include <string>
#include <vector>

#include "HttpTestSupport.hpp"
#include "Platform/Http/AsyncLineReader.hpp"

using namespace kivo::platform::http;
using namespace kivo::platform::http::testing;
using kivo::test::Gate;
using kivo::test::Reply;

// The server sends each event only after the client has seen the one before (the client opens the
// gate), so every chunk provably reached the reader while the response was still open. The bytes
// come through untouched: CR LF line ends and invalid UTF-8 included.
TEST_F(HttpTest, BodyChunksReachTheReaderInOrderWhileTheResponseIsOpen) {
  const std::string first = "data: {\"n\":1}\r\n\r\n";
  const std::string second = "data: \xff\xfe\xc3\r\n\r\n";
  const std::string third = "data: [DONE]\n\n";
  Gate afterFirst, afterSecond;
  server.enqueue(Reply::status(200)
                     .header("Content-Type", "text/event-stream")
                     .chunk(first)
                     .waitFor(afterFirst)
                     .chunk(second)
                     .waitFor(afterSecond)
                     .chunk(third));

  std::vector<std::string> received;
  int status = 0;
  std::optional<std::string> contentType;
  bool ended = false;
  run([&]() -> Task<void> {
    auto result = co_await session.bytes(get("/v1/chat/completions"));
    status = result.response.statusCode;
    contentType = result.response.value("content-type");
    received.push_back(co_await readAtLeast(result.bytes, first.size()));
    afterFirst.open();
    received.push_back(co_await readAtLeast(result.bytes, second.size()));
    afterSecond.open();
    received.push_back(co_await readAtLeast(result.bytes, third.size()));
    ended = !(co_await result.bytes.next()).has_value();
  }());

  EXPECT_EQ(status, 200);
  EXPECT_EQ(contentType, "text/event-stream");
  EXPECT_EQ(received, (std::vector<std::string>{first, second, third}));
  EXPECT_TRUE(ended);
}

// The head is handed over before any of the body exists on the server's side.
TEST_F(HttpTest, TheHeadArrivesBeforeTheBody) {
  Gate bodyMayStart;
  server.enqueue(Reply::status(503).header("Retry-After", "2").waitFor(bodyMayStart).body("overloaded"));
  int status = 0;
  std::string body;
  run([&]() -> Task<void> {
    auto result = co_await session.bytes(get("/stream"));
    status = result.response.statusCode;
    bodyMayStart.open();
    body = co_await readAtLeast(result.bytes, 100);
  }());
  EXPECT_EQ(status, 503);
  EXPECT_EQ(body, "overloaded");
}

TEST_F(HttpTest, LineReaderCutsAtLineFeedsOnlyAndKeepsTheTail) {
  server.enqueue(
      Reply::status(200).chunk("event: a\r").chunk("\ndata: 1\n\n").chunk(":\rnot a line end\nunterminated"));
  std::vector<std::string> lines;
  std::string remainder;
  run([&]() -> Task<void> {
    AsyncLineReader reader((co_await session.bytes(get("/sse"))).bytes);
    while (auto line = co_await reader.nextLine()) lines.push_back(*line);
    remainder = std::string(reader.remainder());
  }());
  EXPECT_EQ(lines, (std::vector<std::string>{"event: a\r", "data: 1", "", ":\rnot a line end"}));
  EXPECT_EQ(remainder, "unterminated");
}

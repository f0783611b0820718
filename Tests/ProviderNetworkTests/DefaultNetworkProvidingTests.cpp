#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PlatformHttpTests/HttpTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderNetwork/DefaultNetworkProviding.hpp"
#include "ProviderNetwork/NetworkProvidingJSON.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
namespace async = kivo::platform::async;
using namespace kivo::provider_network;
using kivo::platform::http::testing::HttpTest;
using kivo::test::Reply;

struct NetworkTest : HttpTest {
  std::shared_ptr<DefaultNetworkProviding> network = std::make_shared<DefaultNetworkProviding>();

  HTTPRequest request(const std::string& path) const { return HTTPRequest{server.url(path), HTTPMethod::get, {}, {}, 30}; }

  struct Streamed {
    std::vector<HTTPResponseMetadata> heads;
    std::vector<std::string> events;
  };

  // Streams `path`, answering `answers` in turn (then true) to the events.
  Streamed stream(const std::string& path, std::vector<bool> answers = {}) {
    auto received = std::make_shared<Streamed>();
    auto remaining = std::make_shared<std::vector<bool>>(std::move(answers));
    run(network->stream(
        request(path),
        [received](HTTPResponseMetadata head) -> async::Task<void> {
          received->heads.push_back(std::move(head));
          co_return;
        },
        [received, remaining](std::string event) -> async::Task<bool> {
          received->events.push_back(std::move(event));
          if (remaining->empty()) co_return true;
          const bool answer = remaining->front();
          remaining->erase(remaining->begin());
          co_return answer;
        }));
    return *received;
  }
};

TEST_F(NetworkTest, AnErrorStatusIsAResponseCarryingTheRequestsURL) {
  server.enqueue(Reply::status(404).header("Content-Type", "text/plain").body("missing"));
  server.enqueue(Reply::status(301).header("Location", "/elsewhere"));
  const HTTPResponse missing = run(network->get(server.url("/page?q=1"), {{"X-Trace", "7"}}, 30));
  EXPECT_EQ(missing.statusCode, 404);
  EXPECT_EQ(missing.body, "missing");
  EXPECT_EQ(missing.url, server.url("/page?q=1"));
  EXPECT_EQ(missing.headers.at("Content-Type"), "text/plain");
  // Redirects are answers too, never followed.
  const HTTPResponse moved = run(network->send(request("/old")));
  EXPECT_EQ(moved.statusCode, 301);
  EXPECT_EQ(moved.url, server.url("/old"));
  ASSERT_EQ(server.requestCount(), 2u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.header("X-Trace"), "7");
  EXPECT_EQ(sent.body, "");
}

TEST_F(NetworkTest, ResponseHeadersKeepTextFieldsAndJoinRepeatedOnes) {
  server.enqueue(Reply::status(200)
                     .header("X-Binary", "caf\xE9")
                     .header("Set-Cookie", "a=1")
                     .header("set-cookie", "b=2")
                     .header("X-Text", "plain"));
  const HTTPResponse response = run(network->send(request("/")));
  EXPECT_FALSE(response.headers.contains("X-Binary"));
  EXPECT_EQ(response.headers.at("Set-Cookie"), "a=1, b=2");
  EXPECT_FALSE(response.headers.contains("set-cookie"));
  EXPECT_EQ(response.headers.at("X-Text"), "plain");
}

TEST_F(NetworkTest, CompressedBodiesAreDecodedAlsoWhenTheCallerNamesTheEncodings) {
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x49\x4d\xce\x4f\x49\x4d\x51\xb2\x2a\x29\x2a\x4d\xad\x05"
      "\x00\x99\x3d\xf2\x9d\x10\x00\x00\x00",
      36);
  server.enqueue(Reply::status(200).header("Content-Encoding", "gzip").body(gzipped));
  const HTTPResponse response = run(network->get(server.url("/z"), {{"Accept-Encoding", "gzip, deflate"}}, 30));
  EXPECT_EQ(response.body, R"({"decoded":true})");
  EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(NetworkTest, PostSetsTheContentTypeArgumentOverAFieldOfExactlyThatName) {
  server.enqueue(Reply::status(201));
  const HTTPResponse response = run(network->post(server.url("/items"), "a=b", "application/x-www-form-urlencoded",
                                                  {{"Content-Type", "text/plain"}, {"X-Other", "1"}}, 30));
  EXPECT_EQ(response.statusCode, 201);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "a=b");
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.header("X-Other"), "1");
}

struct Echo {
  std::string name;
  int count = 0;
};
void to_json(kivo::platform::json::Json& json, const Echo& echo) { json = {{"name", echo.name}, {"count", echo.count}}; }
void from_json(const kivo::platform::json::Json& json, Echo& echo) {
  echo.name = json.at("name").get<std::string>();
  echo.count = json.at("count").get<int>();
}

TEST_F(NetworkTest, SendJSONDecodesWhateverTheStatusAndFailsWithTheDecodingError) {
  server.enqueue(Reply::status(200).body(R"({"name":"back","count":3})"));
  server.enqueue(Reply::status(500).body("<html>Internal error</html>"));
  const Echo echoed = run(sendJSON<Echo>(*network, server.url("/echo"), HTTPMethod::put, Echo{"sent", 2},
                                         {{"Accept", "text/html"}}, 30));
  EXPECT_EQ(echoed.name, "back");
  EXPECT_EQ(echoed.count, 3);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(kivo::platform::json::parse(sent.body), kivo::platform::json::parse(R"({"name":"sent","count":2})"));

  EXPECT_THROW(run(sendJSON<Echo>(*network, server.url("/echo"), HTTPMethod::post, Echo{}, {}, 30)),
               kivo::platform::json::JsonError);
}

TEST_F(NetworkTest, DownloadReplacesTheDestinationAlsoWithAnErrorPage) {
  const fs::path destination = kivo::test::makeTempDirectory("download") / "file.bin";
  std::ofstream(destination) << "an older and much longer content";
  server.enqueue(Reply::status(503).body("busy"));
  EXPECT_EQ(run(network->download(server.url("/file"), destination, {}, 30)), destination);
  std::stringstream written;
  written << std::ifstream(destination).rdbuf();
  EXPECT_EQ(written.str(), "busy");
  EXPECT_THROW(run(network->download(server.url("/file"), destination / "below-a-file", {}, 30)),
               fs::filesystem_error);
}

TEST_F(NetworkTest, StreamSplitsTheBodyIntoEventBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"LF LF", {"data: 1\n\ndata: 2\n\n"}, {"data: 1", "data: 2"}},
      {"CR LF CR LF", {"data: 1\r\n\r\nid: 2\r\ndata: 2\r\n\r\n"}, {"data: 1", "id: 2\r\ndata: 2"}},
      {"split across chunks", {"data: 1\r", "\n\r", "\nda", "ta: 2\n", "\n"}, {"data: 1", "data: 2"}},
      {"CR CR", {"a\r\rb\r\r"}, {"a", "b"}},
      {"CR LF LF keeps the CR", {"a\r\n\n"}, {"a\r"}},
      {"leading blank lines", {"\n\n\n\ndata: x\n\n"}, {"data: x"}},
      {"three trailing LF", {"data: x\n\n\n"}, {"data: x", "\n"}},
      {"no delimiter", {"data: x\n"}, {"data: x\n"}},
      {"multi-byte characters", {"\xE2\x82", "\xAC\n\n\xF0\x9F\x98\x80"}, {"\xE2\x82\xAC", "\xF0\x9F\x98\x80"}},
      {"empty body", {}, {}},
  };
  for (const auto& testCase : cases) {
    Reply reply = Reply::status(200).header("Content-Type", "text/event-stream");
    for (const auto& chunk : testCase.chunks) reply.chunk(chunk);
    server.enqueue(reply);
    EXPECT_EQ(stream("/events").events, testCase.events) << testCase.name;
  }
}

TEST_F(NetworkTest, StreamHandsOverTheHeadFirstAndStopsOnAFalseAnswer) {
  server.enqueue(Reply::status(429)
                     .header("Content-Type", "Text/Event-Stream; Charset=\"UTF-8\"")
                     .body("data: 1\n\ndata: 2\n\nrest"));
  const Streamed streamed = stream("/limited", {false});
  ASSERT_EQ(streamed.heads.size(), 1u);
  const HTTPResponseMetadata& head = streamed.heads.front();
  EXPECT_EQ(head.statusCode, 429);
  EXPECT_EQ(head.url, server.url("/limited"));
  EXPECT_EQ(head.mimeType, "text/event-stream");
  EXPECT_EQ(head.textEncodingName, "UTF-8");
  EXPECT_EQ(head.expectedContentLength, 22);
  EXPECT_EQ(streamed.events, std::vector<std::string>{"data: 1"});

  server.enqueue(Reply::status(200).chunk("x"));
  const HTTPResponseMetadata plain = stream("/plain").heads.front();
  EXPECT_EQ(plain.mimeType, std::nullopt);
  EXPECT_EQ(plain.textEncodingName, std::nullopt);
  EXPECT_EQ(plain.expectedContentLength, -1);

  // The character set is found among other parameters, the first "charset" one counting.
  server.enqueue(
      Reply::status(200).header("Content-Type", "text/plain ; format=flowed;CHARSET = latin1 ;charset=x").chunk("x"));
  const HTTPResponseMetadata parameters = stream("/parameters").heads.front();
  EXPECT_EQ(parameters.mimeType, "text/plain");
  EXPECT_EQ(parameters.textEncodingName, "latin1");
}

TEST_F(NetworkTest, ACancelledStreamFailsBeforeReadingOn) {
  server.enqueue(Reply::status(200).body("data: 1\n\ndata: 2\n\n"));
  std::vector<std::string> events;
  bool cancelled = false;
  async::TaskHandle<void> reader;
  reader = async::spawn([&]() -> async::Task<void> {
    try {
      co_await network->stream(
          request("/events"), [](HTTPResponseMetadata) -> async::Task<void> { co_return; },
          [&](std::string event) -> async::Task<bool> {
            events.push_back(std::move(event));
            reader.cancel();
            co_return true;
          });
    } catch (const async::CancellationError&) {
      cancelled = true;
    }
  });
  main.runUntilIdle();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(events, std::vector<std::string>{"data: 1"});
}

TEST_F(NetworkTest, TransportFailuresComeAsThePlatformsOwnErrors) {
  EXPECT_THROW(run(network->get("http://127.0.0.1:9/closed", {}, 30)), kivo::platform::http::URLError);
}

}  // namespace

#include <stdexcept>
#include <string>
#include <vector>

#include "HttpTestSupport.hpp"
#include "Platform/Http/AsyncLineReader.hpp"

using namespace kivo::platform::http;
using namespace kivo::platform::http::testing;
using kivo::test::Reply;

namespace {

std::vector<std::string> headerNames(const kivo::test::RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

}  // namespace

TEST_F(HttpTest, SendsTheRequestAsPreparedAndReturnsStatusHeadersAndBody) {
  server.enqueue(Reply::status(201)
                     .header("X-Request-Id", "abc")
                     .header("Retry-After", "5")
                     .header("X-Multi", "a")
                     .header("X-Multi", "b")
                     .body("{\"ok\":true}"));
  URLRequest request{.url = server.url("/v1/chat/completions?stream=false"), .httpMethod = "POST"};
  request.headers.add("Authorization", "Bearer sk-test");
  request.headers.add("Content-Type", "application/json");
  request.headers.add("X-Empty", "");
  request.httpBody = "{\"model\":\"m\"}";

  auto result = run(session.data(request));

  EXPECT_EQ(result.response.statusCode, 201);
  EXPECT_EQ(result.response.value("retry-after"), "5");
  EXPECT_EQ(result.response.value("x-request-id"), "abc");
  EXPECT_EQ(result.response.value("X-MULTI"), "a, b");
  EXPECT_EQ(result.response.value("Content-Length"), "11");
  EXPECT_EQ(result.response.url, request.url);
  EXPECT_EQ(result.data, "{\"ok\":true}");

  ASSERT_EQ(server.requestCount(), 1u);
  const auto recorded = server.requests()[0];
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.target, "/v1/chat/completions?stream=false");
  EXPECT_EQ(recorded.header("authorization"), "Bearer sk-test");
  EXPECT_EQ(recorded.header("content-type"), "application/json");
  EXPECT_EQ(recorded.header("x-empty"), "");
  EXPECT_EQ(recorded.header("expect"), std::nullopt);
  EXPECT_EQ(recorded.body, "{\"model\":\"m\"}");
  // The caller's fields go out in the caller's order.
  const auto names = headerNames(recorded);
  const auto position = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(position("Authorization"), position("Content-Type"));
  EXPECT_LT(position("Content-Type"), position("X-Empty"));
}

TEST_F(HttpTest, EveryMethodCarriesItsBody) {
  for (const std::string method : {"PUT", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    server.enqueue(Reply::status(200).body("done"));
    URLRequest request{.url = server.url("/items/1"), .httpMethod = method, .httpBody = "payload"};
    EXPECT_EQ(run(session.data(request)).data, "done");
    const auto recorded = server.requests().back();
    EXPECT_EQ(recorded.method, method);
    EXPECT_EQ(recorded.body, "payload");
  }
}

TEST_F(HttpTest, AnyStatusIsAResponseAndRedirectsAreNotFollowed) {
  struct Case {
    int status;
    std::string body;
  };
  for (const auto& c : std::vector<Case>{{404, "not here"}, {500, ""}, {429, "slow down"}, {308, ""}}) {
    SCOPED_TRACE(c.status);
    const auto before = server.requestCount();
    // A redirect to another host would carry the request's API key there.
    server.enqueue(Reply::status(c.status).header("Location", "http://elsewhere.invalid/steal").body(c.body));
    URLRequest request = get("/v1/models");
    request.headers.add("x-api-key", "secret");
    auto result = run(session.data(request));
    EXPECT_EQ(result.response.statusCode, c.status);
    EXPECT_EQ(result.data, c.body);
    EXPECT_EQ(server.requestCount(), before + 1);
  }
}

TEST_F(HttpTest, RequestsThatWouldSplitOnTheWireAreRefusedUnsent) {
  const auto withHeader = [&](std::string name, std::string value) {
    URLRequest request = get("/v1/models");
    request.headers.add(std::move(name), std::move(value));
    return request;
  };
  std::vector<URLRequest> refused = {
      withHeader("Authorization", "Bearer key\r\nX-Injected: 1"),
      withHeader("Authorization", "Bearer key\nX-Injected: 1"),
      withHeader("Authorization", std::string("Bearer key\0tail", 15)),
      withHeader("X-Injected: 1\r\nAuthorization", "x"),
      withHeader("Bad Name", "x"),
      withHeader("", "x"),
      URLRequest{.url = server.url("/"), .httpMethod = "GET / HTTP/1.1\r\nX:"},
  };
  for (const auto& request : refused) {
    EXPECT_THROW(run(session.data(request)), std::invalid_argument);
    EXPECT_THROW(run([&]() -> Task<void> { (void)co_await session.bytes(request); }()), std::invalid_argument);
  }
  // The server saw none of them: the first request it sees is this one.
  server.enqueue(Reply::status(204));
  EXPECT_EQ(run(session.data(get("/after"))).response.statusCode, 204);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/after");
}

// Bodies far larger than the stream buffer: the streamed reader falls behind the loopback link, so
// the transfer pauses and continues; every byte must still arrive once and in order.
TEST_F(HttpTest, LargeBodiesArriveIntactWholeAndStreamedLineByLine) {
  std::string body;
  for (int i = 0; body.size() < (5u << 20); ++i)
    body += "data: line " + std::to_string(i) + " " + std::string(i % 97, 'x') + "\n";
  const auto reply = [&] {
    Reply r = Reply::status(200);
    for (std::size_t at = 0; at < body.size(); at += 300000) r.chunk(body.substr(at, 300000));
    return r;
  };

  server.enqueue(reply());
  EXPECT_EQ(run(session.data(get("/whole"))).data, body);

  server.enqueue(reply());
  std::vector<std::string> lines;
  run([&]() -> Task<void> {
    auto result = co_await session.bytes(get("/streamed"));
    AsyncLineReader reader(std::move(result.bytes));
    while (auto line = co_await reader.nextLine()) lines.push_back(std::move(*line));
  }());
  ASSERT_FALSE(lines.empty());
  std::string joined;
  for (const auto& line : lines) joined += line + "\n";
  EXPECT_EQ(joined.size(), body.size());
  EXPECT_TRUE(joined == body);
}

TEST_F(HttpTest, AWholeBodyPastTheLimitFailsAndAStreamedOneDoesNot) {
  const URLSession limited(
      URLSessionConfiguration{.timeoutIntervalForRequest = std::chrono::seconds(30), .maximumBodyBytes = 1000});
  server.enqueue(Reply::status(200).body(std::string(1000, 'a')));
  EXPECT_EQ(run(limited.data(get("/at-the-limit"))).data, std::string(1000, 'a'));

  // Sent in pieces, so that the limit is passed while the body still arrives.
  Reply longer = Reply::status(200);
  for (int i = 0; i < 20; ++i) longer.chunk(std::string(300, 'b'));
  server.enqueue(longer);
  try {
    (void)run(limited.data(get("/past-the-limit")));
    ADD_FAILURE() << "the body was taken";
  } catch (const URLError& error) {
    EXPECT_EQ(error.code(), URLError::dataLengthExceedsMaximum);
    EXPECT_EQ(error.code(), -1103);
  }

  server.enqueue(Reply::status(200).body(std::string(6000, 'c')));
  const std::string streamed = run([&]() -> Task<std::string> {
    auto result = co_await limited.bytes(get("/streamed"));
    co_return co_await readAtLeast(result.bytes, 6001);
  }());
  EXPECT_EQ(streamed, std::string(6000, 'c'));
}

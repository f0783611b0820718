#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HttpTestSupport.hpp"

using namespace kivo::platform::http;
using namespace kivo::platform::http::testing;
using namespace std::chrono_literals;
using kivo::test::FakeHttpServer;
using kivo::test::Gate;
using kivo::test::Reply;

namespace {

struct Outcome {
  std::string received;  // body bytes handed over before the failure
  std::optional<long> code;
};

Task<Outcome> exchange(URLSession session, URLRequest request, bool streamed) {
  Outcome outcome;
  try {
    if (streamed) {
      auto result = co_await session.bytes(std::move(request));
      while (auto chunk = co_await result.bytes.next()) outcome.received += *chunk;
    } else {
      outcome.received = (co_await session.data(std::move(request))).data;
    }
  } catch (const URLError& error) {
    outcome.code = error.code();
  }
  co_return outcome;
}

struct Case {
  std::string name;
  // Scripts the server (when the case uses it) and returns the request to send.
  std::function<URLRequest(FakeHttpServer&)> prepare;
  URLSessionConfiguration configuration;
  long expectedCode;
  std::string streamedBeforeFailure;
};

const URLSessionConfiguration patient{.timeoutIntervalForRequest = 30s};

std::vector<Case> cases() {
  static const Gate never;
  return {
      {"no answer within the idle time-out",
       [](FakeHttpServer& server) {
         server.enqueue(Reply::silent());
         return URLRequest{.url = server.url("/v1/chat/completions"), .timeoutInterval = 200ms};
       },
       patient, URLError::timedOut, ""},
      {"the body stalls past the session's idle time-out",
       [](FakeHttpServer& server) {
         server.enqueue(Reply::status(200).chunk("data: 1\n\n").waitFor(never).chunk("data: 2\n\n"));
         return URLRequest{.url = server.url("/v1/chat/completions")};
       },
       URLSessionConfiguration{.timeoutIntervalForRequest = 200ms}, URLError::timedOut, "data: 1\n\n"},
      {"the whole exchange outlasts the resource time-out while bytes still flow",
       [](FakeHttpServer& server) {
         server.enqueue(Reply::status(200).chunk("data: 1\n\n").waitFor(never).chunk("data: 2\n\n"));
         return URLRequest{.url = server.url("/v1/chat/completions")};
       },
       URLSessionConfiguration{.timeoutIntervalForRequest = 30s, .timeoutIntervalForResource = 300ms},
       URLError::timedOut, "data: 1\n\n"},
      {"nothing listens on the port",
       [](FakeHttpServer&) {
         auto closed = std::make_unique<FakeHttpServer>();
         const std::string url = closed->url("/v1/models");
         closed.reset();
         return URLRequest{.url = url};
       },
       patient, URLError::cannotConnectToHost, ""},
      // A 64-octet label is longer than DNS allows, so the resolver refuses the name on this
      // machine without asking any name server.
      {"the host name does not resolve",
       [](FakeHttpServer&) { return URLRequest{.url = "http://" + std::string(64, 'a') + ".invalid/v1/models"}; },
       patient, URLError::cannotFindHost, ""},
      {"the connection drops inside a body of known length",
       [](FakeHttpServer& server) {
         server.enqueue(Reply::status(200).body("0123456789").dropAfter(4));
         return URLRequest{.url = server.url("/v1/models")};
       },
       patient, URLError::networkConnectionLost, "0123"},
      {"the connection drops between two events of a chunked stream",
       [](FakeHttpServer& server) {
         server.enqueue(Reply::status(200).chunk("data: 1\n\n").chunk("data: 2\n\n").dropAfter(9));
         return URLRequest{.url = server.url("/v1/messages")};
       },
       patient, URLError::networkConnectionLost, "data: 1\n\n"},
      {"the connection drops right after the head",
       [](FakeHttpServer& server) {
         server.enqueue(Reply::status(200).body("{}").dropAfter(0));
         return URLRequest{.url = server.url("/v1/models")};
       },
       patient, URLError::networkConnectionLost, ""},
      {"an https URL meets a plain-HTTP server",
       [](FakeHttpServer& server) {
         server.setHandler([](const auto&) { return Reply::status(200).body("plain"); });
         return URLRequest{.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/v1/models"};
       },
       patient, URLError::secureConnectionFailed, ""},
      {"a session for public addresses only meets a name that resolves to this machine",
       [](FakeHttpServer& server) {
         server.setHandler([](const auto&) { return Reply::status(200).body("local"); });
         return URLRequest{.url = "http://localhost:" + std::to_string(server.port()) + "/v1/models"};
       },
       URLSessionConfiguration{.timeoutIntervalForRequest = 30s, .connectsToPublicAddressesOnly = true},
       URLError::cannotConnectToHost, ""},
      {"a scheme other than http and https",
       [](FakeHttpServer& server) {
         return URLRequest{.url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/file"};
       },
       patient, URLError::unsupportedURL, ""},
  };
}

}  // namespace

TEST_F(HttpTest, TransportFailuresCarryTheirURLErrorCodes) {
  for (const auto& c : cases()) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(c.name + (streamed ? " (bytes)" : " (data)"));
      FakeHttpServer caseServer;
      const URLRequest request = c.prepare(caseServer);
      const Outcome outcome = run(exchange(URLSession(c.configuration), request, streamed));
      EXPECT_EQ(outcome.code, c.expectedCode);
      // A failed whole-body load hands over nothing; a stream hands over what came before the failure.
      EXPECT_EQ(outcome.received, streamed ? c.streamedBeforeFailure : "");
    }
  }
}

TEST(URLErrorTest, CarriesDomainCodeDescriptionAndDetail) {
  const URLError error(URLError::networkConnectionLost, "Connection reset by peer");
  EXPECT_EQ(error.domain(), "NSURLErrorDomain");
  EXPECT_EQ(error.code(), -1005);
  EXPECT_STREQ(error.what(), "The network connection was lost.");
  EXPECT_EQ(error.detail(), "Connection reset by peer");
}

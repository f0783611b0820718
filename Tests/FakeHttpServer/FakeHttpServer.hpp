#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kivo::test {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// One request as the fake server received it.
struct RecordedRequest {
  std::string method;
  std::string target;    // path and query, as sent
  HeaderFields headers;  // in arrival order, names as sent
  std::string body;

  // The first value of the field, the name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// A latch the test opens to let a paced reply go on. Copies share one state.
class Gate {
 public:
  Gate();
  void open() const;
  bool isOpen() const;

  struct State;
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// What the server does with one request: the head, then the steps in order. The body is framed with
// Content-Length (the sum of all body() parts) unless chunk() is used, which makes it chunked. The
// server always answers "Connection: close" and closes the connection at the end.
class Reply {
 public:
  static Reply status(int code);
  // Accepts and reads the request, then never answers (the connection stays open).
  static Reply silent();

  Reply& header(std::string name, std::string value);
  // Body bytes sent as they are (any bytes: CRLF, invalid UTF-8, ...).
  Reply& body(std::string bytes);
  // One chunk of a chunked body.
  Reply& chunk(std::string bytes);
  // Waits here until the test opens the gate.
  Reply& waitFor(Gate gate);
  // Closes the connection as soon as this many body bytes have been sent, whatever the framing
  // promised.
  Reply& dropAfter(std::size_t bodyBytes);

  struct Send {
    std::string bytes;
  };
  struct Wait {
    Gate gate;
  };
  using Step = std::variant<Send, Wait>;

  int statusCode = 200;
  HeaderFields headers;
  std::vector<Step> steps;
  bool chunked = false;
  bool answers = true;
  std::optional<std::size_t> dropAfterBytes;
};

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, running on its own thread, that answers
// each request with the next queued Reply (else with the handler's, else 404) and records every
// request. Nothing it does ever leaves the loopback interface.
class FakeHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

  // The reply to the next request that finds no earlier queued reply.
  void enqueue(Reply reply);
  // Answers requests once the queue is empty.
  void setHandler(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;

  // Blocks until `count` requests have arrived; false after a guard of 30 s (a hang, not a timing).
  bool waitForRequests(std::size_t count) const;
  // Blocks until the client has closed the connection of the request with this index (0-based);
  // false after the same guard.
  bool waitForClientClose(std::size_t index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::test

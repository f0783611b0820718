/*
 * Carries JSON-RPC messages to a server by HTTP POST and feeds what comes back, plain JSON or
 * server-sent events, to one message handler. The public methods work on a shared State, which
 * holds the session, the handlers and the reader tasks; coroutines keep a shared pointer to it, so
 * it outlives the transport while they run. An answer is split into events where needed, then into
 * single messages. The handlers must be stored with open before the first send, or the messages
 * that arrive are dropped.
 */
#include "KitMCP/MCPStreamableHTTPTransport.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "KitMCP/MCPClient.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/TimeLimit.hpp"
#include "Platform/Http/URLSession.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {

namespace async = platform::async;
namespace http = platform::http;
using nlohmann::json;

struct MCPStreamableHTTPTransport::State : std::enable_shared_from_this<State> {
  std::string url;
  double streamSetUpSeconds;
  http::URLSession session;
  MessageHandler onMessage;
  ClosedHandler onClosed;
  std::optional<std::string> sessionID;
  std::optional<std::string> protocolVersion;
  std::vector<async::TaskHandle<void>> readers;
  bool closed = false;
  bool listening = false;

  http::URLRequest request(std::string method) const {
    http::URLRequest made;
    made.url = url;
    made.httpMethod = std::move(method);
    if (sessionID) made.headers.set("Mcp-Session-Id", *sessionID);
    if (protocolVersion) made.headers.set("MCP-Protocol-Version", *protocolVersion);
    made.timeoutInterval = http::TimeInterval(0);
    return made;
  }

  // Hands each JSON-RPC message of a body (one object or a batch) to the client.
  void deliver(const std::string& text) {
    // Text that does not parse is dropped without an error, and so is a bare string or number.
    auto parsed = platform::json::tryParse(text);
    if (!parsed) return;
    if (parsed->is_array()) {
      // Each element takes the same path again, so a batch of three objects makes three handler
      // calls.
      for (const auto& message : *parsed) deliver(platform::json::dump(message));
      return;
    }
    if (!parsed->is_object()) return;
    // The negotiated version goes with every request after initialize.
    if (const auto result = parsed->find("result"); result != parsed->end() && result->is_object()) {
      if (const auto version = result->find("protocolVersion"); version != result->end() && version->is_string()) {
        protocolVersion = version->get<std::string>();
      }
    }
    // A message that arrives after close is discarded here, even when its stream is still being
    // read.
    if (onMessage && !closed) onMessage(text);
  }

  // Joins the data lines of one event: "data: a" and "data:b" give "a", a newline and "b". Lines
  // of other fields are ignored.
  void deliverEvent(const std::string& block) {
    std::string data;
    bool any = false;
    std::size_t start = 0;
    while (start <= block.size()) {
      const auto end = block.find('\n', start);
      const std::string_view line(block.data() + start, (end == std::string::npos ? block.size() : end) - start);
      if (line.starts_with("data:")) {
        std::string_view value = line.substr(5);
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (any) data += '\n';
        data += value;
        any = true;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (any && !data.empty()) deliver(data);
  }

  // Takes its arguments by value because the task runs on after the caller has returned. A failed
  // or cancelled read just ends this stream; the closed handler is not called.
  static async::Task<void> readEvents(std::shared_ptr<State> self, http::AsyncByteStream body) {
    kit_llm::ServerSentEventFramer framer;
    try {
      for (;;) {
        auto chunk = co_await body.next();
        if (!chunk) break;
        std::string_view input(*chunk);
        while (auto block = framer.next(input)) self->deliverEvent(*block);
      }
      if (auto block = framer.finish()) self->deliverEvent(*block);
    } catch (...) {
    }
  }

  void remember(const http::HTTPURLResponse& response) {
    // An answer without the header leaves the earlier id in place.
    if (auto id = response.value("Mcp-Session-Id")) sessionID = std::move(id);
  }

  void startReader(http::AsyncByteStream body) {
    readers.push_back(async::spawnOn(async::currentExecutor(), readEvents(shared_from_this(), std::move(body))));
  }

  static async::Task<std::shared_ptr<http::URLSession::BytesResult>> openStream(std::shared_ptr<State> self,
                                                                                http::URLRequest get) {
    auto result = co_await self->session.bytes(get);
    co_return std::make_shared<http::URLSession::BytesResult>(std::move(result));
  }

  // The server's own stream, opened once the session is initialised. A server without one answers
  // 405, which is fine.
  static async::Task<void> listen(std::shared_ptr<State> self) {
    http::URLRequest get = self->request("GET");
    get.headers.set("Accept", "text/event-stream");
    // The limit covers only the wait for the answer; reading the events afterwards is not bounded
    // by it.
    const auto limit = std::chrono::duration<double>(self->streamSetUpSeconds);
    using Opened = std::shared_ptr<http::URLSession::BytesResult>;
    std::function<async::Task<Opened>()> operation = [self, get] { return openStream(self, get); };
    std::function<std::exception_ptr()> timeout = [] {
      return std::make_exception_ptr(
          MCPProtocolError(MCPProtocolError::requestTimeout, "Timed out setting up the event stream"));
    };
    try {
      Opened opened = co_await async::withTimeLimit<Opened>(limit, std::move(operation), std::move(timeout));
      // Nothing tries again after another status, since the listening flag stays set.
      if (opened->response.statusCode != 200) co_return;
      co_await readEvents(self, std::move(opened->bytes));
    } catch (...) {
    }
  }
};

MCPStreamableHTTPTransport::MCPStreamableHTTPTransport(std::string url, double streamSetUpSeconds)
    : state_(std::make_shared<State>()) {
  state_->url = std::move(url);
  state_->streamSetUpSeconds = streamSetUpSeconds;
}

MCPStreamableHTTPTransport::~MCPStreamableHTTPTransport() {
  // Readers hold their own reference to the state, so letting go of it here would not end them.
  for (auto& reader : state_->readers) reader.cancel();
}

async::Task<void> MCPStreamableHTTPTransport::open(MessageHandler onMessage, ClosedHandler onClosed) {
  state_->onMessage = std::move(onMessage);
  state_->onClosed = std::move(onClosed);
  co_return;
}

async::Task<void> MCPStreamableHTTPTransport::send(std::string message) {
  // The local copy keeps the state alive across the suspensions below, even if the transport is
  // destroyed meanwhile.
  auto state = state_;
  if (state->closed) throw MCPProtocolError(MCPProtocolError::connectionClosed, "Connection closed");
  const auto parsed = platform::json::tryParse(message);
  // Looked up now because the message is moved into the request body below.
  const bool initialized = parsed && parsed->is_object() && parsed->value("method", "") == "notifications/initialized";
  http::URLRequest post = state->request("POST");
  post.headers.set("Content-Type", "application/json");
  post.headers.set("Accept", "application/json, text/event-stream");
  post.httpBody = std::move(message);
  auto answered = co_await state->session.bytes(post);
  state->remember(answered.response);
  const int status = answered.response.statusCode;
  if (status >= 300) {
    std::string body;
    // The body only adds detail to the error, so a failed read is ignored and whatever arrived is
    // used.
    try {
      while (auto chunk = co_await answered.bytes.next()) body += *chunk;
    } catch (...) {
    }
    throw MCPProtocolError(MCPProtocolError::connectionClosed,
                           "HTTP " + std::to_string(status) + (body.empty() ? std::string() : ": " + body));
  }
  const std::string type = answered.response.value("Content-Type").value_or("");
  // An event stream may stay open for long, so a separate task reads it and send returns. A JSON
  // answer is read to its end and delivered before send returns.
  if (type.find("text/event-stream") != std::string::npos) {
    state->startReader(std::move(answered.bytes));
  } else if (status != 202) {
    std::string body;
    while (auto chunk = co_await answered.bytes.next()) body += *chunk;
    state->deliver(body);
  }
  // Reached only after the server accepted the notification; the flag keeps a second one from
  // opening another stream.
  if (initialized && !state->listening) {
    state->listening = true;
    state->readers.push_back(async::spawnOn(async::currentExecutor(), State::listen(state)));
  }
}

async::Task<void> MCPStreamableHTTPTransport::close() {
  auto state = state_;
  if (state->closed) co_return;
  // Set before the first suspension, so that a second close returns at once and a later send is
  // refused.
  state->closed = true;
  for (auto& reader : state->readers) reader.cancel();
  state->readers.clear();
  if (!state->sessionID) co_return;
  // Built after closing, since the request still needs the session id. Ending the session is best
  // effort: a failure is ignored.
  http::URLRequest remove = state->request("DELETE");
  remove.timeoutInterval = http::TimeInterval(5);
  try {
    co_await state->session.data(remove);
  } catch (...) {
  }
}

}  // namespace kivo::kit_mcp

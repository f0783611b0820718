/*
 * Carries JSON-RPC messages over HTTP: each message goes out as a POST, and its answer comes back
 * as a JSON body or as an event stream read in a task of its own. Once the initialized
 * notification is accepted, a GET stream is opened for what the server sends unasked. Answers from
 * these paths reach the client through State::deliver, and a request whose stream can't be resumed
 * gets a made-up error answer so that its wait ends. The session id and protocol version are
 * shared by the exchanges and change while others are suspended. Handlers must be set by open
 * before the first send, or messages are dropped.
 */
#include "KitMCP/MCPStreamableHTTPTransport.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "KitMCP/MCPClient.hpp"
#include "KitMCP/MCPEventStreamReader.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/TimeLimit.hpp"
#include "Platform/Http/URLSession.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {

namespace async = platform::async;
namespace http = platform::http;
using nlohmann::json;

namespace {

// What a request's event stream has brought so far.
struct StreamProgress {
  // Sent back to the server to resume the stream; its absence means the stream can't be resumed.
  std::optional<std::string> lastEventID;
  // The server's latest wish for the wait before reconnecting; kept across resumed streams.
  std::optional<std::chrono::milliseconds> retry;
  bool answered = false;
};

}  // namespace

// Shared with the reading tasks, so they can finish or notice their cancellation after the
// transport object is gone.
struct MCPStreamableHTTPTransport::State : std::enable_shared_from_this<State> {
  std::string url;
  double streamSetUpSeconds;
  http::URLSession session;
  MessageHandler onMessage;
  ClosedHandler onClosed;
  // Taken from the answers' headers in send and dropped by expire; while present it goes out with
  // each request built here.
  std::optional<std::string> sessionID;
  std::optional<std::string> protocolVersion;
  std::vector<async::TaskHandle<void>> readers;
  std::optional<async::TaskHandle<void>> listener;
  // Once set, no message and no made-up failure reaches the client any more.
  bool closed = false;

  http::URLRequest request(std::string method) const {
    http::URLRequest made;
    made.url = url;
    made.httpMethod = std::move(method);
    if (sessionID) made.headers.set("Mcp-Session-Id", *sessionID);
    if (protocolVersion) made.headers.set("MCP-Protocol-Version", *protocolVersion);
    made.timeoutInterval = http::TimeInterval(0);
    return made;
  }

  // Hands each JSON-RPC message of a body (one object or a batch) to the client; true when one of
  // them answers the request `awaited`.
  bool deliver(const std::string& text, const std::optional<json>& awaited) {
    bool answered = false;
    for (MCPAnswerMessage& message : mcpAnswerMessages(text, awaited ? &*awaited : nullptr)) {
      // Checked for each message, as the handler may close the transport in the middle of a batch.
      if (onMessage && !closed) onMessage(std::move(message.text));
      answered = message.answersAwaited || answered;
    }
    return answered;
  }

  // Ends the wait of a request whose answer can no longer arrive.
  void answerWithFailure(const json& id, const std::string& reason) {
    if (!onMessage || closed) return;
    // Takes the form of a server's error answer with the request's own id. For id 7 the client
    // receives an error for 7 and ends that wait like a real answer's.
    onMessage(
        platform::json::dump(json{{"jsonrpc", "2.0"},
                                  {"id", id},
                                  {"error", {{"code", MCPProtocolError::connectionClosed}, {"message", reason}}}}));
  }

  // The server no longer knows the session `ended`: its id goes (unless a new one came meanwhile),
  // and with it the stream of that session and the version agreed for it.
  void expire(const std::string& ended) {
    // A late 404 can concern an older session: if "A" was sent but "B" has been adopted since, "B"
    // and its stream stay.
    if (sessionID != ended) return;
    sessionID.reset();
    protocolVersion.reset();
    if (listener) listener->cancel();
    // An empty handle lets the next initialized notification open a stream for the new session.
    listener.reset();
  }

  // Reads a stream to its end (or a failure of the connection), delivering its messages and noting
  // its last event id and retry wait.
  static async::Task<void> readEvents(std::shared_ptr<State> self, http::AsyncByteStream body,
                                      std::optional<json> awaited, StreamProgress* progress) {
    // The callback refers to `awaited` and `progress`. The latter belongs to the caller, who must
    // keep it alive until this task is over.
    MCPEventStreamReader reader([&](MCPStreamEvent event) {
      // An event without an id leaves the earlier one in place, so resuming starts from the last
      // id known.
      if (event.id) progress->lastEventID = std::move(event.id);
      if (event.retry) progress->retry = event.retry;
      if (event.data && !event.data->empty() && self->deliver(*event.data, awaited)) progress->answered = true;
    });
    try {
      for (;;) {
        auto chunk = co_await body.next();
        if (!chunk) break;
        reader.read(*chunk);
      }
      // Reached at a regular end of the body; a failed read skips it.
      reader.finish();
    } catch (...) {
      // A lost connection ends the stream like its end does; cancellation is seen by the caller.
    }
  }

  static async::Task<std::shared_ptr<http::URLSession::BytesResult>> openStream(std::shared_ptr<State> self,
                                                                                http::URLRequest get) {
    auto result = co_await self->session.bytes(get);
    co_return std::make_shared<http::URLSession::BytesResult>(std::move(result));
  }

  // A GET event stream, given the set-up time to answer.
  static async::Task<std::shared_ptr<http::URLSession::BytesResult>> openEventStream(
      std::shared_ptr<State> self, std::optional<std::string> lastEventID) {
    http::URLRequest get = self->request("GET");
    get.headers.set("Accept", "text/event-stream");
    if (lastEventID) get.headers.set("Last-Event-ID", *lastEventID);
    // The limit covers the opening alone; reading the body afterwards may take as long as the
    // stream lasts.
    const auto limit = std::chrono::duration<double>(self->streamSetUpSeconds);
    using Opened = std::shared_ptr<http::URLSession::BytesResult>;
    // The lambda hands its captures to openStream as parameters, so the task it returns does not
    // depend on the lambda's lifetime.
    std::function<async::Task<Opened>()> operation = [self, get] { return openStream(self, get); };
    std::function<std::exception_ptr()> timeout = [] {
      return std::make_exception_ptr(
          MCPProtocolError(MCPProtocolError::requestTimeout, "Timed out setting up the event stream"));
    };
    Opened opened = co_await async::withTimeLimit<Opened>(limit, std::move(operation), std::move(timeout));
    co_return opened;
  }

  // The answer stream of one POST. Without an awaited request (a notification's) it is only read.
  // A request's stream that ends before the answer is resumed from its last event id, or the
  // request is answered with a failure.
  static async::Task<void> followResponse(std::shared_ptr<State> self, http::AsyncByteStream body,
                                          std::optional<json> awaited, std::string method) {
    StreamProgress progress;
    co_await readEvents(self, std::move(body), awaited, &progress);
    // Counts the resumptions in a row that brought no new event id.
    int fruitless = 0;
    while (awaited && !progress.answered) {
      if (self->closed || async::isCancelled()) co_return;
      if (!progress.lastEventID) {
        self->answerWithFailure(*awaited, "The server closed the response stream of " + method +
                                              " before answering it, without event ids to resume it from");
        co_return;
      }
      // Tested before the count goes up, so exactly maxResumeAttempts fruitless resumptions are
      // made before giving up.
      if (fruitless == maxResumeAttempts) {
        self->answerWithFailure(*awaited, "The response stream of " + method + " could not be resumed after " +
                                              std::to_string(maxResumeAttempts) + " attempts");
        co_return;
      }
      ++fruitless;
      // Without a wait from the server the first pause is 1000 ms and the second 2000 ms, growing
      // with the fruitless attempts. Either source is capped at maxRetryWait.
      const auto wait = std::min(progress.retry.value_or(std::chrono::milliseconds(1000 * fruitless)), maxRetryWait);
      std::exception_ptr failure;
      std::shared_ptr<http::URLSession::BytesResult> opened;
      try {
        co_await async::sleepFor(wait);
        opened = co_await openEventStream(self, progress.lastEventID);
      } catch (...) {
        failure = std::current_exception();
      }
      // Cancellation also surfaces as a failure of the sleep or the opening, so it is checked
      // first and not reported as a failed resumption.
      if (self->closed || async::isCancelled()) co_return;
      // `failure` must be tested first, because `opened` is null then. One failed opening or one
      // status other than 200 ends the attempts.
      if (failure || opened->response.statusCode != 200) {
        const std::string why = failure ? async::errorMessage(failure).value_or("Unknown error")
                                        : "HTTP " + std::to_string(opened->response.statusCode);
        self->answerWithFailure(
            *awaited, "The response stream of " + method + " ended before its answer and could not be resumed: " + why);
        co_return;
      }
      const auto before = progress.lastEventID;
      co_await readEvents(self, std::move(opened->bytes), awaited, &progress);
      // A new event id is progress. A server that closes after each event, moving from "4" to "5",
      // can thus be followed without reaching the limit, and the pause starts again at 1000 ms.
      if (progress.lastEventID != before) fruitless = 0;
    }
  }

  void startReader(async::Task<void> reader) {
    // Finished tasks are dropped here, so the list does not grow with every streamed answer.
    std::erase_if(readers, [](const async::TaskHandle<void>& handle) { return handle.isFinished(); });
    readers.push_back(async::spawnOn(async::currentExecutor(), std::move(reader)));
  }

  // The server's own stream, opened once the session is initialised. A server without one answers
  // 405, which is fine.
  static async::Task<void> listen(std::shared_ptr<State> self) {
    // Failures stay silent because requests work without this stream. When it ends it is not
    // reopened here.
    try {
      auto opened = co_await openEventStream(self, std::nullopt);
      if (opened->response.statusCode != 200) co_return;
      StreamProgress progress;
      co_await readEvents(self, std::move(opened->bytes), std::nullopt, &progress);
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
  // The tasks own the state and would go on reading without this. Unlike close, destruction does
  // not tell the server that the session is over.
  for (auto& reader : state_->readers) reader.cancel();
  if (state_->listener) state_->listener->cancel();
}

// Stores the handlers and contacts no one; the first send makes the first request.
async::Task<void> MCPStreamableHTTPTransport::open(MessageHandler onMessage, ClosedHandler onClosed) {
  state_->onMessage = std::move(onMessage);
  state_->onClosed = std::move(onClosed);
  co_return;
}

// Requests built from now on carry the version, until expire drops it with the session.
void MCPStreamableHTTPTransport::setProtocolVersion(const std::string& version) { state_->protocolVersion = version; }

async::Task<void> MCPStreamableHTTPTransport::send(std::string message) {
  // Keeps the state alive across the suspensions below, even if the transport is destroyed
  // meanwhile.
  auto state = state_;
  if (state->closed) throw MCPProtocolError(MCPProtocolError::connectionClosed, "Connection closed");
  const auto parsed = platform::json::tryParse(message);
  const bool isObject = parsed && parsed->is_object();
  const std::string method = isObject ? parsed->value("method", "") : "";
  const bool initialized = method == "notifications/initialized";
  // A request (a method and an id) gets its answer on this exchange.
  std::optional<json> awaited;
  // A reply to a request of the server has an id but no method, so nothing is awaited for it.
  if (isObject && !method.empty() && parsed->contains("id") && !(*parsed)["id"].is_null()) awaited = (*parsed)["id"];

  http::URLRequest post = state->request("POST");
  post.headers.set("Content-Type", "application/json");
  post.headers.set("Accept", "application/json, text/event-stream");
  post.httpBody = std::move(message);
  // Remembered before the wait, since another exchange may replace or drop the session id before
  // this answer arrives.
  const std::optional<std::string> sentSession = state->sessionID;
  auto answered = co_await state->session.bytes(post);
  const int status = answered.response.statusCode;
  // A 404 to a request sent without a session id says nothing about a session and falls to the
  // general error below.
  if (status == 404 && sentSession) {
    state->expire(*sentSession);
    throw MCPSessionExpiredError("The server ended the MCP session (HTTP 404)");
  }
  // An answer without the header leaves the current id alone.
  if (auto id = answered.response.value("Mcp-Session-Id")) state->sessionID = std::move(id);
  if (status >= 300) {
    std::string body;
    // The body merely enriches the error text, so if reading breaks off, what has arrived is used.
    try {
      while (auto chunk = co_await answered.bytes.next()) body += *chunk;
    } catch (...) {
    }
    throw MCPProtocolError(MCPProtocolError::connectionClosed,
                           "HTTP " + std::to_string(status) + (body.empty() ? std::string() : ": " + body));
  }
  const std::string type = answered.response.value("Content-Type").value_or("");
  // Searched for, not compared, because parameters such as a charset may follow the type.
  if (type.find("text/event-stream") != std::string::npos) {
    // Read in its own task so that send returns while the stream is still open; the answer reaches
    // the client through the message handler.
    state->startReader(State::followResponse(state, std::move(answered.bytes), awaited, method));
  } else if (status == 202) {
    // Accepting without a body is right for notifications and replies, but a request would wait
    // for an answer that never comes on this exchange.
    if (awaited) {
      throw MCPProtocolError(MCPProtocolError::connectionClosed,
                             "The server accepted " + method + " without answering it (HTTP 202)");
    }
  } else {
    std::string body;
    while (auto chunk = co_await answered.bytes.next()) body += *chunk;
    // deliver must stand first: it also hands on messages in answers to notifications, and
    // swapping the operands would skip it for them.
    if (!state->deliver(body, awaited) && awaited) {
      throw MCPProtocolError(MCPProtocolError::connectionClosed,
                             "The server's answer to " + method + " did not hold its result");
    }
  }
  // Done after the server has accepted the notification. The check keeps a repeated notification
  // from opening a second stream.
  if (initialized && !state->listener) {
    state->listener = async::spawnOn(async::currentExecutor(), State::listen(state));
  }
}

async::Task<void> MCPStreamableHTTPTransport::close() {
  auto state = state_;
  if (state->closed) co_return;
  // Set before anything suspends, so a second close returns at once, new sends are refused and
  // running readers deliver nothing more.
  state->closed = true;
  for (auto& reader : state->readers) reader.cancel();
  state->readers.clear();
  if (state->listener) state->listener->cancel();
  state->listener.reset();
  // Without a session id there is nothing on the server to end.
  if (!state->sessionID) co_return;
  http::URLRequest remove = state->request("DELETE");
  remove.timeoutInterval = http::TimeInterval(5);
  // This side is closed already, so a refused or failed DELETE changes nothing for the caller.
  try {
    co_await state->session.data(remove);
  } catch (...) {
  }
}

}  // namespace kivo::kit_mcp

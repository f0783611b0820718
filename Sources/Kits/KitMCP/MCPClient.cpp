/*
 * Runs a JSON-RPC client over a message transport: requests go out with increasing ids, and
 * answers are matched back to the waiting tasks by id. Sending a request files a shared reply
 * object in a pending map; the transport's message handler, a timer, a cancellation or a closing
 * connection takes it out and completes it. connect() has to come first, since it records the
 * executor and transport and runs the handshake. A send that fails because the session expired
 * triggers one shared renewal of the handshake, after which the request is sent once more.
 */
#include "KitMCP/MCPClient.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {

namespace async = platform::async;
using nlohmann::json;

// The code stays readable as a number while the text carries it too: code -32601 with "Method not
// found" reads "MCP error -32601: Method not found".
MCPProtocolError::MCPProtocolError(std::int64_t code, const std::string& message)
    : std::runtime_error("MCP error " + std::to_string(code) + ": " + message), code_(code) {}

// The answer to one request, delivered once from whichever thread has it. While a task waits for
// it, the waiting executor counts it as outside work.
struct MCPReply {
  std::mutex mutex;
  // Goes from false to true once. From then on `value` and `error` no longer change, which is why
  // they can be read after the mutex is released.
  bool done = false;
  json value;
  std::exception_ptr error;
  // A single slot, so at most one task may wait for a reply. It stays empty if the answer comes
  // before anyone waits.
  std::optional<async::Continuation<json>> waiter;
  // Set together with `waiter`, so whoever takes out a waiter also has the executor whose outside
  // work must be ended.
  async::ExecutorPtr executor;
  std::shared_ptr<async::TimerToken> timer;

  // First caller wins. If the answer arrives and the time limit fires just after, the second call
  // finds `done` set and changes nothing. A null `failure` means success.
  void complete(json answer, std::exception_ptr failure) {
    std::optional<async::Continuation<json>> resumed;
    async::ExecutorPtr waiting;
    std::shared_ptr<async::TimerToken> pendingTimer;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      value = std::move(answer);
      error = std::move(failure);
      // Waiter, executor and timer are moved out under the lock but used after it, so neither a
      // resumed task nor the timer code runs while the mutex is held.
      resumed = std::exchange(waiter, std::nullopt);
      waiting = std::exchange(executor, nullptr);
      pendingTimer = std::exchange(timer, nullptr);
    }
    if (pendingTimer) pendingTimer->cancel();
    // Nobody waits yet: the outcome stays stored, and awaitReply() picks it up later.
    if (!resumed) return;
    if (error) {
      resumed->resumeThrowing(error);
    } else {
      resumed->resume(value);
    }
    // Balances the beginExternalWork() in awaitReply(). It comes after the resume, so the executor
    // has outside work on its count until the waiter has been resumed.
    waiting->endExternalWork();
  }
};

namespace {

// Time limits run on the real clock, also under a test's manual executor, which meanwhile waits
// for the answer as outside work.
async::SerialExecutor& timers() {
  // Created on first use and shared by the clients of the process; initialisation of a local
  // static is thread-safe.
  static const async::SerialExecutorPtr executor =
      async::SerialExecutor::make("kit-mcp.timers", async::WorkPriority::userInitiated);
  return *executor;
}

async::Task<json> awaitReply(std::shared_ptr<MCPReply> reply) {
  auto executor = async::currentExecutor();
  async::CancellationRegistration registration;
  auto body = [&](async::Continuation<json> continuation) {
    bool ready;
    {
      // Looking at `done` and storing the waiter must happen under one lock. Otherwise an answer
      // landing between the two would find no waiter, and this task would never resume.
      std::lock_guard lock(reply->mutex);
      ready = reply->done;
      if (!ready) {
        reply->waiter.emplace(continuation);
        reply->executor = executor;
        executor->beginExternalWork();
      }
    }
    if (ready) {
      if (reply->error) {
        continuation.resumeThrowing(reply->error);
      } else {
        continuation.resume(reply->value);
      }
      return;
    }
    // Registered after the lock is released, because the callback's complete() takes the same
    // mutex. Cancelling ends the wait here; telling the server is the job of MCPClient::cancel().
    registration =
        async::onCancel([reply] { reply->complete(json(), std::make_exception_ptr(async::CancellationError())); });
  };
  json answer = co_await async::withContinuation<json>(body);
  co_return answer;
}

// Whether the failure is an `Error`.
template <class Error>
bool isA(const std::exception_ptr& failure) {
  // Null means no failure, so the outcome of a successful trySend() can be passed in directly.
  if (!failure) return false;
  try {
    // An exception_ptr reveals its type only by being thrown again. Classes derived from `Error`
    // match as well.
    std::rethrow_exception(failure);
  } catch (const Error&) {
    return true;
  } catch (...) {
  }
  return false;
}

// Has no "id" member of its own, which in JSON-RPC marks a notification that gets no answer; the
// request meant is named inside the params.
std::string cancelledNotification(std::int64_t requestID, std::string reason) {
  return platform::json::dump(json{{"jsonrpc", "2.0"},
                                   {"method", "notifications/cancelled"},
                                   {"params", {{"requestId", requestID}, {"reason", std::move(reason)}}}});
}

}  // namespace

// Clients must be owned by a shared_ptr, since their coroutines call shared_from_this() to stay
// alive while suspended.
std::shared_ptr<MCPClient> MCPClient::make(std::string name, std::string version, Limits limits) {
  return std::make_shared<MCPClient>(std::move(name), std::move(version), limits);
}

MCPClient::MCPClient(std::string name, std::string version, Limits limits)
    : name_(std::move(name)), version_(std::move(version)), limits_(limits) {}

// A task in result() holds just the reply, not the client, so it may still be waiting here and has
// to be released.
MCPClient::~MCPClient() { failAll("Connection closed"); }

async::Task<void> MCPClient::connect(std::shared_ptr<MCPClientTransport> transport) {
  auto self = shared_from_this();
  executor_ = async::currentExecutor();
  transport_ = transport;
  // The transport is owned by the client, so its handlers hold the client weakly; a strong pointer
  // would form a cycle. Messages that come after the client is gone are dropped.
  std::weak_ptr<MCPClient> weak = self;
  auto onMessage = [weak](std::string message) {
    if (auto client = weak.lock()) client->receive(message);
  };
  auto onClosed = [weak](std::string reason) {
    if (auto client = weak.lock()) client->closed(reason);
  };
  std::exception_ptr failure;
  try {
    co_await transport->open(std::move(onMessage), std::move(onClosed));
    co_await handshake();
  } catch (...) {
    // co_await is not allowed inside a catch block, so the failure is kept and the clean-up done
    // after it. The caller gets the original exception once disconnect() has finished.
    failure = std::current_exception();
  }
  if (failure) {
    co_await disconnect();
    std::rethrow_exception(failure);
  }
}

// Used for the first connection and for each renewal. It goes through request() with "initialize",
// the one method that skips ensureSession(); otherwise a renewal would end up waiting for itself.
async::Task<void> MCPClient::handshake() {
  auto self = shared_from_this();
  json params = {{"protocolVersion", protocolVersion},
                 {"capabilities", json::object()},
                 {"clientInfo", {{"name", name_}, {"version", version_}}}};
  json result = co_await request("initialize", std::move(params), limits_.initialize);
  const auto answered = result.find("protocolVersion");
  // A missing or non-string version becomes an empty string and goes through the same check as any
  // other answer.
  const std::string version = answered != result.end() && answered->is_string() ? answered->get<std::string>() : "";
  if (std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), version) ==
      supportedProtocolVersions.end()) {
    std::string supported;
    for (const char* known : supportedProtocolVersions)
      supported += (supported.empty() ? "" : ", ") + std::string(known);
    throw MCPProtocolVersionError("The server answered protocol version \"" + version +
                                  "\", which this client does not support (it supports " + supported + ")");
  }
  negotiatedProtocolVersion_ = version;
  auto transport = currentTransport();
  // The transport learns the version before the next message, the "initialized" notification, is
  // sent.
  transport->setProtocolVersion(version);
  const std::string initialized =
      platform::json::dump(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  co_await transport->send(initialized);
}

// Returns at once when the session is good, joins a renewal already running, or starts one. A
// failed renewal is thrown to everyone who joined it.
async::Task<void> MCPClient::ensureSession() {
  auto self = shared_from_this();
  if (renewal_ && !renewal_->isFinished()) {
    // Copied, because `renewal_` may be reassigned while this coroutine is suspended.
    const auto running = *renewal_;
    co_await running.value();
    co_return;
  }
  if (!needsNewSession_) co_return;
  // No suspension lies between the checks above and this assignment, so requests taking turns on
  // one serial executor cannot start two renewals.
  renewal_ = async::spawnOn(executor_, renewSession(self));
  const auto running = *renewal_;
  co_await running.value();
}

async::Task<void> MCPClient::renewSession(std::shared_ptr<MCPClient> self) {
  std::exception_ptr failure;
  try {
    co_await self->handshake();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // Cleared on success alone: after a failed renewal the flag stays set, and the next request
    // tries again.
    self->needsNewSession_ = false;
    ++self->sessionRenewals_;
    co_return;
  }
  const std::string reason = async::errorMessage(failure).value_or("Unknown error");
  // A server that now speaks a version of its own is left, as at a connect.
  if (isA<MCPProtocolVersionError>(failure)) co_await self->disconnect();
  throw MCPProtocolError(MCPProtocolError::connectionClosed,
                         "The server ended the session and a new one could not be started: " + reason);
}

// Hands out an owning pointer, so a send in progress keeps its transport even if disconnect() lets
// go of it meanwhile.
std::shared_ptr<MCPClientTransport> MCPClient::currentTransport() {
  std::lock_guard lock(mutex_);
  if (closed_ || !transport_) throw MCPProtocolError(MCPProtocolError::connectionClosed, "Not connected");
  return transport_;
}

// Returns the failure as a value, null for success, so that the caller can co_await a renewal in
// response. "Not connected" comes back the same way.
async::Task<std::exception_ptr> MCPClient::trySend(std::string message) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    auto transport = currentTransport();
    co_await transport->send(std::move(message));
  } catch (...) {
    failure = std::current_exception();
  }
  co_return failure;
}

// For callers that are not coroutines, such as receive() and the time-out callback. Sending is
// best effort: failures are swallowed, and a closed client sends nothing.
void MCPClient::sendLater(std::string message) {
  std::shared_ptr<MCPClientTransport> transport;
  async::ExecutorPtr executor;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    transport = transport_;
    executor = executor_;
  }
  if (!transport || !executor) return;
  // Transport and text are parameters, not captures: parameters live in the coroutine frame, while
  // the lambda object is gone at the end of this statement.
  async::spawnOn(executor, [](std::shared_ptr<MCPClientTransport> to, std::string text) -> async::Task<void> {
    try {
      co_await to->send(std::move(text));
    } catch (...) {
    }
  }(std::move(transport), std::move(message)));
}

async::Task<json> MCPClient::listTools(std::optional<std::string> cursor) {
  auto self = shared_from_this();
  json params = json::object();
  if (cursor) params["cursor"] = *cursor;
  json page = co_await request("tools/list", std::move(params), limits_.listTools);
  co_return page;
}

// Returns once the request is sent, so the caller has the id for cancel() while the tool still
// runs. No time limit is set; result() waits for the answer, even one that has already arrived.
async::Task<MCPClient::PendingRequest> MCPClient::startCallTool(std::string name, std::optional<json> arguments) {
  auto self = shared_from_this();
  json params = {{"name", std::move(name)}};
  if (arguments) params["arguments"] = std::move(*arguments);
  PendingRequest started = co_await startRequest("tools/call", std::move(params), std::nullopt);
  co_return started;
}

async::Task<json> MCPClient::result(PendingRequest request) {
  json answer = co_await awaitReply(request.reply);
  co_return answer;
}

// An id that is unknown or already answered completes nothing, yet the notification still goes out
// while connected.
async::Task<void> MCPClient::cancel(std::int64_t requestID, std::string reason) {
  auto self = shared_from_this();
  std::shared_ptr<MCPReply> reply;
  std::shared_ptr<MCPClientTransport> transport;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = pending_.find(requestID); found != pending_.end()) {
      reply = found->second;
      pending_.erase(found);
    }
    if (!closed_) transport = transport_;
  }
  // Done before the send, so the waiting task is released even if the notification fails. With the
  // entry erased, a late answer is ignored by receive().
  if (reply) reply->complete(json(), std::make_exception_ptr(async::CancellationError()));
  if (!transport) co_return;
  const std::string notification = cancelledNotification(requestID, std::move(reason));
  co_await transport->send(notification);
}

async::Task<void> MCPClient::disconnect() {
  auto self = shared_from_this();
  std::shared_ptr<MCPClientTransport> transport;
  {
    std::lock_guard lock(mutex_);
    // Set before failAll(). startRequest() checks it under the same lock when adding an entry, so
    // no new request can slip in after the pending ones were failed.
    closed_ = true;
    // Taking the pointer out under the lock means a repeated disconnect() finds null and does not
    // close the transport again.
    transport = std::exchange(transport_, nullptr);
  }
  failAll("Connection closed");
  if (transport) co_await transport->close();
}

async::Task<json> MCPClient::request(std::string method, json params, std::optional<std::chrono::milliseconds> limit) {
  auto self = shared_from_this();
  PendingRequest started = co_await startRequest(std::move(method), std::move(params), limit);
  json answer = co_await awaitReply(started.reply);
  co_return answer;
}

async::Task<MCPClient::PendingRequest> MCPClient::startRequest(std::string method, json params,
                                                               std::optional<std::chrono::milliseconds> limit) {
  auto self = shared_from_this();
  // `initialize` starts sessions; every other request goes with the current one.
  const bool inSession = method != "initialize";
  if (inSession) co_await ensureSession();
  PendingRequest started;
  started.reply = std::make_shared<MCPReply>();
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !transport_) throw MCPProtocolError(MCPProtocolError::connectionClosed, "Not connected");
    started.id = ++nextID_;
    // Filed before sending, because the answer can arrive while the send is still suspended.
    pending_.emplace(started.id, started.reply);
  }
  if (limit) {
    // The timer holds both weakly, so a long limit keeps neither the reply nor the client alive.
    std::weak_ptr<MCPReply> weakReply = started.reply;
    std::weak_ptr<MCPClient> weakClient = self;
    const auto id = started.id;
    auto token =
        timers().postAfter(std::chrono::duration_cast<async::Duration>(*limit), [weakReply, weakClient, id, method] {
          auto client = weakClient.lock();
          if (client) {
            std::lock_guard lock(client->mutex_);
            // From here an answer to this id finds no entry and is dropped.
            client->pending_.erase(id);
          }
          auto reply = weakReply.lock();
          if (!reply) return;
          bool waiting;
          {
            std::lock_guard lock(reply->mutex);
            waiting = !reply->done;
          }
          // The server is told before the waiting request learns of the time-out (and perhaps
          // disconnects); a client never cancels its initialize.
          if (waiting && client && method != "initialize")
            client->sendLater(cancelledNotification(id, timeoutCancelReason));
          reply->complete(json(), std::make_exception_ptr(MCPProtocolError(MCPProtocolError::requestTimeout,
                                                                           "Request timed out: " + method)));
        });
    std::lock_guard lock(started.reply->mutex);
    // The reply may already be complete, for example through a closed connection; then there is no
    // later completion to cancel a stored timer.
    if (!started.reply->done) started.reply->timer = std::move(token);
  }
  const std::string message = platform::json::dump(
      json{{"jsonrpc", "2.0"}, {"id", started.id}, {"method", method}, {"params", std::move(params)}});
  // Tells a stale expiry from a new one. Two requests leave at count 0; the first one's expiry
  // leads to a renewal and count 1. When the second then reports its expiry, 1 differs from 0, so
  // it is just sent again on the new session.
  auto renewalsAtSend = sessionRenewals_;
  std::exception_ptr failure = co_await trySend(message);
  if (inSession && isA<MCPSessionExpiredError>(failure)) {
    // The session it went with ended (unless a new one came since it was sent): once a new one is
    // up, the request goes again, once. Should that one end too, the next request starts another.
    if (sessionRenewals_ == renewalsAtSend) needsNewSession_ = true;
    failure = nullptr;
    try {
      co_await ensureSession();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      renewalsAtSend = sessionRenewals_;
      // Same text and same id, so the pending entry and its timer still apply.
      failure = co_await trySend(message);
      if (isA<MCPSessionExpiredError>(failure) && sessionRenewals_ == renewalsAtSend) needsNewSession_ = true;
    }
  }
  if (failure) {
    {
      std::lock_guard lock(mutex_);
      pending_.erase(started.id);
    }
    // Also cancels the timer, which would otherwise stay scheduled for a request that never went
    // out.
    started.reply->complete(json(), failure);
    std::rethrow_exception(failure);
  }
  co_return started;
}

// Sorts messages by shape: with "method" it is the server's request or notification, without it an
// answer. Text that does not parse, or is not an object, is ignored.
void MCPClient::receive(const std::string& message) {
  auto parsed = platform::json::tryParse(message);
  if (!parsed || !parsed->is_object()) return;
  const json& object = *parsed;
  const auto method = object.find("method");
  const auto id = object.find("id");
  if (method != object.end()) {
    if (id == object.end() || id->is_null()) return;  // a notification
    // A request of the server: answer `ping`, refuse the rest.
    json answer = {{"jsonrpc", "2.0"}, {"id", *id}};
    if (method->is_string() && method->get<std::string>() == "ping") {
      answer["result"] = json::object();
    } else {
      answer["error"] = {{"code", -32601}, {"message", "Method not found"}};
    }
    sendLater(platform::json::dump(answer));
    return;
  }
  // Ids given out here are integers, so an answer with any other kind of id cannot belong to a
  // pending request.
  if (id == object.end() || !id->is_number_integer()) return;
  std::shared_ptr<MCPReply> reply;
  {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(id->get<std::int64_t>());
    if (found == pending_.end()) return;
    reply = found->second;
    // Removed on the first answer, so a duplicate is ignored.
    pending_.erase(found);
  }
  if (const auto error = object.find("error"); error != object.end()) {
    // Each part falls back on its own: an error of {"message": "boom"} gives code -32603 with the
    // text "boom".
    const std::int64_t code = error->is_object() && error->contains("code") && (*error)["code"].is_number_integer()
                                  ? (*error)["code"].get<std::int64_t>()
                                  : -32603;
    const std::string text = error->is_object() && error->contains("message") && (*error)["message"].is_string()
                                 ? (*error)["message"].get<std::string>()
                                 : std::string("Unknown error");
    reply->complete(json(), std::make_exception_ptr(MCPProtocolError(code, text)));
    return;
  }
  const auto result = object.find("result");
  // An answer with neither "error" nor "result" counts as success with an empty object.
  reply->complete(result != object.end() ? *result : json::object(), nullptr);
}

// The transport's report that it has ended. `transport_` is kept, so a later disconnect() still
// closes it.
void MCPClient::closed(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  failAll(reason);
}

void MCPClient::failAll(const std::string& reason) {
  std::map<std::int64_t, std::shared_ptr<MCPReply>> pending;
  {
    std::lock_guard lock(mutex_);
    // The map is swapped out under the lock and the replies completed after it, so no reply's
    // mutex is taken while `mutex_` is held. A second call finds an empty map.
    pending.swap(pending_);
  }
  for (auto& [id, reply] : pending) {
    reply->complete(json(), std::make_exception_ptr(MCPProtocolError(MCPProtocolError::connectionClosed, reason)));
  }
}

}  // namespace kivo::kit_mcp

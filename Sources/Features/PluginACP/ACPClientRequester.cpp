/*
 * Matches requests sent to the client with their answers by id, and ends each wait with a result
 * or a RequestError. A request leaves a waiter holding its continuation and timer in a shared
 * table; an answer, an error, a session's cancellation or the timer ends the wait by taking that
 * waiter out. Whichever comes first wins, and the later ones find nothing to resume. The table is
 * unlocked and belongs to the main actor: sending a request moves there by itself, while the calls
 * that end one must already be there. The helpers before the class code turn a client's error data
 * into readable text.
 */
#include "PluginACP/ACPClientRequester.hpp"

#include <utility>
#include <vector>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "PluginACP/ACPConfig.hpp"
#include "ProviderACP/ACPMethod.hpp"
#include "ProviderACP/JSONValueCoding.hpp"

namespace kivo::plugin_acp {

using platform::async::Task;
using provider_acp::ACPError;
using provider_acp::ACPMessage;
using provider_acp::ACPSessionId;
using provider_acp::JSONValue;

namespace {

// The longest account of an error's data that goes into its text.
constexpr std::size_t longestDetail = 600;

// A text is taken as it is, and a list is joined with dots: ["items", 2, "name"] becomes
// "items.2.name". Any other kind of value gives an empty location, which the caller prints as no
// location.
std::string joinedLocation(const JSONValue& location) {
  if (const auto* text = location.asString()) return *text;
  std::string joined;
  if (const auto* parts = location.asArray()) {
    for (const auto& part : *parts) {
      if (!joined.empty()) joined += '.';
      if (const auto* name = part.asString()) {
        joined += *name;
      } else if (const auto* index = part.asInt()) {
        joined += std::to_string(*index);
      }
    }
  }
  return joined;
}

// Adds one problem to the running text: "a: x" followed by location "b" and message "y" becomes
// "a: x; b: y". Without a location the message stands alone.
void appendIssue(std::string& detail, const std::string& location, const std::string& message) {
  if (!detail.empty()) detail += "; ";
  detail += location.empty() ? message : location + ": " + message;
}

// The problems of a validation tree, each node holding its own messages in "_errors" and its
// members' trees under their names: "path.to.key: message".
void appendTreeIssues(std::string& detail, const JSONValue& node, const std::string& location) {
  const auto* members = node.asObject();
  if (members == nullptr) return;
  for (const auto& [key, value] : *members) {
    // Messages at this key belong to the node itself, so they take the location reached so far; at
    // the root that is empty.
    if (key == "_errors") {
      if (const auto* messages = value.asArray()) {
        for (const auto& message : *messages) {
          if (const auto* text = message.asString()) appendIssue(detail, location, *text);
        }
      }
    } else {
      // The path grows by one name per level: {"user": {"name": {"_errors": ["Required"]}}} gives
      // "user.name: Required".
      appendTreeIssues(detail, value, location.empty() ? key : location + "." + key);
    }
  }
}

// What the client said about its error beyond the message, in the shapes clients give it: a text,
// an object with a "details", "message", "reason" or "detail" text, a list of problems
// ({"loc" or "path", "msg" or "message"}) under "errors" or "issues", or a validation tree of
// "_errors" lists. Nothing for any other data.
std::string errorDetail(const std::optional<JSONValue>& data) {
  if (!data) return {};
  if (const auto* text = data->asString()) return *text;
  if (data->asObject() == nullptr) return {};
  // The order is the precedence: an object with texts under both "message" and "reason" yields
  // "message". A member that is not a text is passed over and the next key is tried.
  for (const char* key : {"details", "message", "reason", "detail"}) {
    if (const auto* member = data->member(key); member != nullptr && member->asString() != nullptr) {
      return *member->asString();
    }
  }
  std::string detail;
  // Unlike the single texts above, problems from both lists are collected into one account. An
  // entry without a message text is dropped, even if it has a location.
  for (const char* key : {"errors", "issues"}) {
    const auto* list = data->member(key);
    if (list == nullptr || list->asArray() == nullptr) continue;
    for (const auto& issue : *list->asArray()) {
      const JSONValue* message = issue.member("msg");
      if (message == nullptr) message = issue.member("message");
      if (message == nullptr || message->asString() == nullptr) continue;
      const JSONValue* location = issue.member("loc");
      if (location == nullptr) location = issue.member("path");
      appendIssue(detail, location ? joinedLocation(*location) : std::string(), *message->asString());
    }
  }
  // The tree walk is the last resort, tried only when neither list gave a problem.
  if (detail.empty()) appendTreeIssues(detail, *data, {});
  return detail;
}

}  // namespace

ACPClientRequester::RequestError::RequestError(Kind kind, std::string method, std::optional<ACPError> remoteError,
                                               const std::string& description)
    : std::runtime_error(description), kind_(kind), method_(std::move(method)), remoteError_(std::move(remoteError)) {}

ACPClientRequester::RequestError ACPClientRequester::RequestError::timeout(std::string method) {
  // Built before the return statement, because that moves `method` away and arguments have no
  // fixed order of evaluation.
  const std::string description = "ACP request timed out: " + method;
  return RequestError(Kind::timeout, std::move(method), std::nullopt, description);
}

ACPClientRequester::RequestError ACPClientRequester::RequestError::cancelled(std::string method) {
  const std::string description = "ACP request cancelled: " + method;
  return RequestError(Kind::cancelled, std::move(method), std::nullopt, description);
}

// A remote error carries no method name; the client's error itself is kept beside the text. Code
// -32602 with message "Invalid params" and details "no path" reads "ACP request failed (-32602):
// Invalid params: no path".
ACPClientRequester::RequestError ACPClientRequester::RequestError::remote(ACPError error) {
  std::string description = "ACP request failed (" + std::to_string(error.code) + "): " + error.message;
  // The client's own account (an editor that refused a file says why in the data) goes with it.
  std::string detail = errorDetail(error.data);
  // The limit counts bytes, not characters, and the ellipsis comes on top of it.
  if (detail.size() > longestDetail) detail = platform::unicode::truncateUTF8(detail, longestDetail) + "…";
  // A detail that merely repeats the message is left out.
  if (!detail.empty() && detail != error.message) description += ": " + detail;
  return RequestError(Kind::remote, {}, std::move(error), description);
}

// Creates the object in a shared_ptr, which `request` relies on for its shared and weak references
// to itself. The environment is consulted even when a default is passed, since value_or evaluates
// its argument first. Without an explicit permission time-out, the larger of the general time-out
// and the permission minimum applies; an explicit one is used as given, even below that minimum.
std::shared_ptr<ACPClientRequester> ACPClientRequester::make(SendCallback onSend, std::optional<double> defaultTimeout,
                                                             std::optional<double> permissionTimeout) {
  const double fallback = defaultTimeout.value_or(
      ACPTimeouts::fromEnvironment(ACPTimeouts::requestTimeoutVariable, ACPTimeouts::defaultRequestTimeout));
  const double permission = permissionTimeout.value_or(
      fallback <= ACPTimeouts::minimumPermissionTimeout ? ACPTimeouts::minimumPermissionTimeout : fallback);
  return std::make_shared<ACPClientRequester>(std::move(onSend), fallback, permission);
}

ACPClientRequester::ACPClientRequester(SendCallback onSend, double defaultTimeout, double permissionTimeout)
    : onSend_(std::move(onSend)), defaultTimeout_(defaultTimeout), permissionTimeout_(permissionTimeout) {}

// Suspends until the waiter is taken from the table. `resolve` hands over the result, which may be
// none; an error, a cancellation or the time-out is thrown as RequestError.
Task<std::optional<JSONValue>> ACPClientRequester::request(std::string method, std::optional<JSONValue> params,
                                                           std::optional<ACPSessionId> sessionID,
                                                           std::optional<double> timeout) {
  // Off the main actor, the call repeats itself there with copies of its arguments. The captured
  // `self` keeps the requester alive until that job has run.
  if (!platform::async::MainActor::isCurrent()) {
    auto self = shared_from_this();
    auto job = [self, method, params, sessionID, timeout]() {
      return self->request(method, params, sessionID, timeout);
    };
    co_return co_await platform::async::spawn(std::move(job)).value();
  }

  const JSONValue id = JSONValue::integer(nextID_++);
  const double seconds = timeout.value_or(defaultTimeout_);
  co_return co_await platform::async::withContinuation<std::optional<JSONValue>>(
      [&](platform::async::Continuation<std::optional<JSONValue>> continuation) {
        // All three steps happen before anything else runs on the main actor.
        auto timer = platform::async::spawn(runTimer(weak_from_this(), id, method, seconds));
        // Registered before sending, so that an answer arriving while `onSend_` still runs finds
        // its waiter. The timer has its own copies of the id and method.
        waiters_.emplace(id, Waiter{std::move(continuation), std::move(timer), std::move(sessionID)});
        try {
          onSend_(ACPMessage::request(id, method, std::move(params)));
        } catch (...) {
          // An undeliverable request ends with its time-out, like one the transport lost.
        }
      });
}

Task<provider_acp::ACPRequestPermissionResult> ACPClientRequester::requestPermission(
    provider_acp::ACPRequestPermissionParams params) {
  JSONValue value = JSONValue::encoding(params);
  auto result = co_await request(std::string(provider_acp::ACPMethod::sessionRequestPermission), std::move(value),
                                 params.sessionId, permissionTimeout_);
  // An answer without a result cannot be decoded, so it is reported as a remote error that is made
  // here, not received.
  if (!result) throw RequestError::remote(ACPError::invalidParams());
  co_return result->decoded<provider_acp::ACPRequestPermissionResult>();
}

// An unknown id, a second answer or one that comes after the time-out finds no waiter and is
// ignored.
void ACPClientRequester::resolve(const JSONValue& id, std::optional<JSONValue> result) {
  if (auto waiter = takeWaiter(id)) waiter->continuation.resume(std::move(result));
}

void ACPClientRequester::reject(const JSONValue& id, ACPError error) {
  if (auto waiter = takeWaiter(id)) waiter->continuation.resumeThrowing(RequestError::remote(std::move(error)));
}

// Ends the waits of one session only; requests made without a session never compare equal to an id
// and stay. The error names "session/<id>" where a method would stand.
void ACPClientRequester::cancel(const ACPSessionId& sessionID) {
  // Ids are gathered first because taking a waiter erases it from the map being walked. Each is
  // then looked up again, so one that has ended in the meantime is skipped.
  std::vector<JSONValue> ids;
  for (const auto& [id, waiter] : waiters_) {
    if (waiter.sessionID == sessionID) ids.push_back(id);
  }
  for (const auto& id : ids) {
    if (auto waiter = takeWaiter(id)) {
      waiter->continuation.resumeThrowing(RequestError::cancelled("session/" + sessionID.rawValue));
    }
  }
}

// The single way out of the table. Extracting the node before cancelling its timer is what lets
// the woken timer find nothing. The caller now owns the continuation and must resume it, or the
// request would wait forever.
std::optional<ACPClientRequester::Waiter> ACPClientRequester::takeWaiter(const JSONValue& id) {
  auto node = waiters_.extract(id);
  if (node.empty()) return std::nullopt;
  node.mapped().timeoutTask.cancel();
  return std::move(node.mapped());
}

// Holds the requester weakly, so a running timer does not keep it alive, and locks it only after
// the sleep.
Task<void> ACPClientRequester::runTimer(std::weak_ptr<ACPClientRequester> requester, JSONValue id, std::string method,
                                        double seconds) {
  try {
    const auto delay = ACPTimeouts::duration(seconds);
    // No wait at all for a time-out of zero or less.
    if (delay > platform::async::Duration::zero()) co_await platform::async::sleepFor(delay);
  } catch (const platform::async::CancellationError&) {
    // Cancelled because the wait ended otherwise: the look-up below finds nothing.
  }
  const auto self = requester.lock();
  if (!self) co_return;
  if (auto waiter = self->takeWaiter(id)) waiter->continuation.resumeThrowing(RequestError::timeout(std::move(method)));
}

}  // namespace kivo::plugin_acp

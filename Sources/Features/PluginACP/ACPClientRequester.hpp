#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "ProviderACP/ACPError.hpp"
#include "ProviderACP/ACPMessage.hpp"
#include "ProviderACP/ACPRequestPermission.hpp"
#include "ProviderACP/ACPSessionId.hpp"
#include "ProviderACP/JSONValue.hpp"

namespace kivo::plugin_acp {

// Sends the agent's own requests to the client ("fs/read_text_file", "fs/write_text_file",
// "session/request_permission") and waits for the answers. Each request gets the next id (integers
// from 1000 up, never reused) and one waiter, which ends exactly once: with the client's result,
// with the client's error, with its time-out, or when the requests of its session are cancelled.
// An answer whose id has no waiter is dropped. The requester never sends anything else to the
// client (no reply, notice or cancellation).
//
// All state lives on the main actor; request() and requestPermission() move there first. Each
// request's timer task holds the requester weakly.
class ACPClientRequester : public std::enable_shared_from_this<ACPClientRequester> {
 public:
  // The error of a failed request; what() is its description.
  class RequestError : public std::runtime_error {
   public:
    enum class Kind { timeout, cancelled, remote };

    // "ACP request timed out: " + method.
    static RequestError timeout(std::string method);
    // "ACP request cancelled: " + method (for a session's cancellation "session/" + the id).
    static RequestError cancelled(std::string method);
    // "ACP request failed (" + code + "): " + message, then ": " + what the error's data says
    // when it says more (a text, or a details, message or reason member, or the problems it
    // lists, "key: what was wrong"), cut at 600 bytes; the data itself is kept.
    static RequestError remote(provider_acp::ACPError error);

    Kind kind() const noexcept { return kind_; }
    // The method of `timeout` and `cancelled`; empty for `remote`.
    const std::string& method() const noexcept { return method_; }
    // The client's error of `remote`.
    const std::optional<provider_acp::ACPError>& remoteError() const noexcept { return remoteError_; }

    friend bool operator==(const RequestError& lhs, const RequestError& rhs) {
      return lhs.kind_ == rhs.kind_ && lhs.method_ == rhs.method_ && lhs.remoteError_ == rhs.remoteError_;
    }

   private:
    RequestError(Kind kind, std::string method, std::optional<provider_acp::ACPError> remoteError,
                 const std::string& description);

    Kind kind_;
    std::string method_;
    std::optional<provider_acp::ACPError> remoteError_;
  };

  using SendCallback = std::function<void(const provider_acp::ACPMessage&)>;

  // `defaultTimeout` (seconds) defaults to KIVO_ACP_REQUEST_TIMEOUT, else 60; `permissionTimeout`
  // to the larger of the default time-out and 300.
  static std::shared_ptr<ACPClientRequester> make(SendCallback onSend,
                                                  std::optional<double> defaultTimeout = std::nullopt,
                                                  std::optional<double> permissionTimeout = std::nullopt);

  // Sends `method` with `params` (no "params" key when absent) and gives the client's result
  // (none when its response had no "result"), or fails with RequestError. `timeout` defaults to
  // defaultTimeout(); zero or less fires as soon as the timer runs. Cancelling the awaiting task
  // does not end the wait. When the message cannot be delivered the request ends with its time-out.
  platform::async::Task<std::optional<provider_acp::JSONValue>> request(
      std::string method, std::optional<provider_acp::JSONValue> params,
      std::optional<provider_acp::ACPSessionId> sessionID = std::nullopt, std::optional<double> timeout = std::nullopt);

  // "session/request_permission" for the params' session with permissionTimeout(). A response
  // without "result" fails as `remote` with the ready-made "Invalid params" error; a result that
  // does not read as ACPRequestPermissionResult (null included) fails with the reading error.
  platform::async::Task<provider_acp::ACPRequestPermissionResult> requestPermission(
      provider_acp::ACPRequestPermissionParams params);

  // The client's answers, handed over by the protocol handler. The id must equal the request's id
  // as a JSON value (the integer 1000, not the string "1000").
  void resolve(const provider_acp::JSONValue& id, std::optional<provider_acp::JSONValue> result);
  void reject(const provider_acp::JSONValue& id, provider_acp::ACPError error);

  // Fails every open request of the session as `cancelled` with "session/" + the id; requests
  // without a session are not touched.
  void cancel(const provider_acp::ACPSessionId& sessionID);

  double defaultTimeout() const noexcept { return defaultTimeout_; }
  double permissionTimeout() const noexcept { return permissionTimeout_; }

  ACPClientRequester(SendCallback onSend, double defaultTimeout, double permissionTimeout);

 private:
  struct Waiter {
    platform::async::Continuation<std::optional<provider_acp::JSONValue>> continuation;
    platform::async::TaskHandle<void> timeoutTask;
    std::optional<provider_acp::ACPSessionId> sessionID;
  };

  static platform::async::Task<void> runTimer(std::weak_ptr<ACPClientRequester> requester, provider_acp::JSONValue id,
                                              std::string method, double seconds);
  // Removes the waiter of `id` and hands it over; none when it is gone.
  std::optional<Waiter> takeWaiter(const provider_acp::JSONValue& id);

  SendCallback onSend_;
  double defaultTimeout_;
  double permissionTimeout_;
  std::int64_t nextID_ = 1000;
  std::unordered_map<provider_acp::JSONValue, Waiter> waiters_;
};

}  // namespace kivo::plugin_acp

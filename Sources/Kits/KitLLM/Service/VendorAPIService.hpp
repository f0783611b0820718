#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KitLLM/Provider/LLMNetworkProviding.hpp"
#include "KitLLM/Service/ProviderRetryPolicy.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/HTTPURLResponse.hpp"
#include "Platform/Http/URLRequest.hpp"
#include "Platform/Http/URLSession.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// The one HTTP client of the cloud model services. It sends a request the caller has prepared
// (URL, method, headers, time-out: only the body is set, on a copy), turns a status outside 200–299
// into VendorAPIError::httpStatus (the vendor's own message shown, the body logged at info level),
// retries transient failures of whole requests and, for streams, hands each server-sent event block
// to a callback as soon as it is complete. It knows nothing of the API formats.
//
// Retries of `send`: a status of 429 or 5xx, or a transport failure timed out (-1001), not
// connected (-1009), cannot connect (-1004), connection lost (-1005) or TLS failure (-1200), is
// tried again while attempts remain. The wait is the server's Retry-After (at most 60 s) when it
// gives one above 0, else baseRetryDelay × 2^(attempt − 1) × [0.5, 1) from the system's random
// source. A cancelled task fails with a new CancellationError, before any attempt or after one, and
// is never retried. A stream is sent once: the agent loop, which streams every model answer and
// counts the tries of one answer, decides whether it is asked for again.
//
// The fields never change, so any number of operations may run at once on one service, from any
// task. The service must outlive its operations.
class VendorAPIService {
 public:
  // Waits the given seconds between two attempts; may fail (cancellation), and may be called from
  // any thread.
  using Sleeper = std::function<platform::async::Task<void>(double seconds)>;
  using EventHandler = LLMNetworkProviding::EventHandler;

  // An absent session becomes one that allows 300 s of silence on a request and 600 s for a whole
  // exchange; `maxAttempts` below 1 becomes 1; `baseRetryDelay` below 0 or not a number becomes 0;
  // an empty sleeper becomes `taskSleeper()`.
  explicit VendorAPIService(std::optional<platform::http::URLSession> session = std::nullopt,
                            std::shared_ptr<LLMNetworkProviding> networkProvider = nullptr,
                            std::int64_t maxAttempts = 3, double baseRetryDelay = 1, Sleeper sleeper = {});

  // Sleeps max(0, seconds) on the task's executor's clock; fails with CancellationError when the
  // task is cancelled during the wait.
  static Sleeper taskSleeper();

  const platform::http::URLSession& session() const noexcept { return session_; }
  // The same service (network provider, attempts, delay and sleeper) over another session.
  std::shared_ptr<VendorAPIService> withSession(platform::http::URLSession session) const;
  const std::shared_ptr<LLMNetworkProviding>& networkProvider() const noexcept { return networkProvider_; }
  std::int64_t maxAttempts() const noexcept { return maxAttempts_; }
  double baseRetryDelay() const noexcept { return baseRetryDelay_; }

  // Sends `request` with `body`; returns the response body.
  platform::async::Task<std::string> send(platform::http::URLRequest request, std::string body) const;
  // Sends `request` as it stands (a network provider is given an empty body).
  platform::async::Task<std::string> send(platform::http::URLRequest request) const;
  // Writes `body` (a JSON object) compactly with sorted keys at the start of every attempt and sends
  // it; a write failure is not retried.
  platform::async::Task<std::string> sendJSON(platform::http::URLRequest request, platform::json::Json body) const;

  // Streams the answer to `request` with `body` in one attempt, handing each event block to
  // `onLine`, which is awaited before more bytes are read (the block is a view into the stream's
  // framer, valid until then). Returns when the stream has ended or `onLine` answered false. A
  // failed status's body is read as far as its error needs (16 KiB); a connection lost after the
  // first block fails with VendorAPIError::incompleteStream.
  platform::async::Task<void> stream(platform::http::URLRequest request, std::string body, EventHandler onLine) const;
  // As `stream`, with a JSON object written with sorted keys; a write failure is thrown at once.
  platform::async::Task<void> streamJSON(platform::http::URLRequest request, platform::json::Json body,
                                         EventHandler onLine) const;

  // Whether to try again after attempt number `attempt` (counted from 1) failed with `error`.
  ProviderRetryDecision retryDecision(const std::exception_ptr& error, std::int64_t attempt) const;

  // Passes a non-HTTP response and a status of 200–299; throws VendorAPIError::httpStatus for any
  // other status, with the first 200 characters of `body` (empty when it is not UTF-8) and the
  // delay of the "Retry-After" header (name matched without regard to case).
  static void checkHTTPStatus(const std::optional<platform::http::HTTPURLResponse>& response, std::string_view body);

 private:
  struct EventReceipt;
  using Attempt = std::function<platform::async::Task<std::string>()>;

  platform::async::Task<std::string> runAttempts(Attempt attempt) const;
  platform::async::Task<std::string> exchange(platform::http::URLRequest request,
                                              std::optional<std::string> body) const;
  platform::async::Task<std::string> jsonExchange(platform::http::URLRequest request,
                                                  const platform::json::Json& body) const;
  static platform::async::Task<bool> deliverMarked(std::shared_ptr<EventReceipt> receipt, const EventHandler* onLine,
                                                   std::string_view block);
  platform::async::Task<std::string> streamAttempt(platform::http::URLRequest request, std::string body,
                                                   std::shared_ptr<EventReceipt> receipt,
                                                   const EventHandler* onLine) const;
  platform::async::Task<void> streamBody(platform::http::URLRequest request, std::string body,
                                         EventHandler onLine) const;

  platform::http::URLSession session_;
  std::shared_ptr<LLMNetworkProviding> networkProvider_;
  std::int64_t maxAttempts_;
  double baseRetryDelay_;
  Sleeper sleeper_;
};

}  // namespace kivo::kit_llm

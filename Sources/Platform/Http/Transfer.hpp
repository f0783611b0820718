#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/HTTPURLResponse.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Http/URLRequest.hpp"

namespace kivo::platform::http::detail {

// The state one HTTP exchange shares between the transfer thread (which feeds it) and the task that
// awaits it. The transfer thread never resumes a coroutine itself: it resumes a continuation, which
// queues the task on its own executor.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // A streamed body is buffered up to this many bytes; beyond it the transfer pauses until the
  // reader has taken what is there.
  static constexpr std::size_t streamBufferLimit = 1 << 20;
  // The explanation of a failure when nothing arrived or left within the idle time-out.
  static constexpr std::string_view idleTimeoutDetail = "no data received within the request's time-out";

  // `maximumBodyBytes` bounds a body that is not streamed.
  Transfer(URLRequest request, TimeInterval idleTimeout, TimeInterval totalTimeout, bool streaming,
           std::size_t maximumBodyBytes, bool publicAddressesOnly = false);

  const URLRequest& request() const noexcept { return request_; }
  TimeInterval idleTimeout() const noexcept { return idleTimeout_; }
  TimeInterval totalTimeout() const noexcept { return totalTimeout_; }
  bool publicAddressesOnly() const noexcept { return publicAddressesOnly_; }

  enum class Offer {
    taken,
    full,     // the stream buffer is full: nothing was taken and the transfer must pause
    refused,  // the whole body would pass its limit: the exchange has failed and must stop
  };

  // Transfer thread.
  void deliverHead(HTTPURLResponse head);
  Offer offerBody(const char* data, std::size_t size);
  void finish();
  void fail(URLError error);

  // The awaiting task. Each wait ends with CancellationError at once when the task is cancelled,
  // and the transfer is then aborted.
  async::Task<HTTPURLResponse> head();
  async::Task<std::optional<std::string>> nextChunk();
  async::Task<std::string> wholeBody();

  // Stops the exchange from any thread: later waits fail with URLError `cancelled`. No effect once
  // the exchange has ended.
  void abort();

 private:
  struct Waker {
    async::Continuation<void> continuation;
    async::ExecutorPtr executor;
  };
  using Ready = bool (Transfer::*)() const;

  bool headReady() const { return head_.has_value() || error_.has_value() || finished_; }
  bool chunkReady() const { return !buffer_.empty() || error_.has_value() || finished_; }
  bool endReady() const { return error_.has_value() || finished_; }

  async::Task<void> waitUntil(Ready ready);
  static void wake(std::optional<Waker> waker);

  const URLRequest request_;
  const TimeInterval idleTimeout_;
  const TimeInterval totalTimeout_;
  const bool streaming_;
  const std::size_t maximumBodyBytes_;
  const bool publicAddressesOnly_;

  std::mutex mutex_;
  std::optional<HTTPURLResponse> head_;
  std::string buffer_;
  bool paused_ = false;
  bool finished_ = false;
  std::optional<URLError> error_;
  std::optional<Waker> waker_;
};

}  // namespace kivo::platform::http::detail

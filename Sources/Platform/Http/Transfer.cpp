#include "Platform/Http/Transfer.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Http/CurlEngine.hpp"

namespace kivo::platform::http::detail {

Transfer::Transfer(URLRequest request, TimeInterval idleTimeout, TimeInterval totalTimeout, bool streaming,
                   std::size_t maximumBodyBytes, bool publicAddressesOnly)
    : request_(std::move(request)),
      idleTimeout_(idleTimeout),
      totalTimeout_(totalTimeout),
      streaming_(streaming),
      maximumBodyBytes_(maximumBodyBytes),
      publicAddressesOnly_(publicAddressesOnly) {}

void Transfer::wake(std::optional<Waker> waker) {
  if (waker && waker->continuation.resume()) waker->executor->endExternalWork();
}

void Transfer::deliverHead(HTTPURLResponse head) {
  std::optional<Waker> waker;
  {
    std::lock_guard lock(mutex_);
    if (head_ || error_) return;
    head_ = std::move(head);
    waker = std::exchange(waker_, std::nullopt);
  }
  wake(std::move(waker));
}

Transfer::Offer Transfer::offerBody(const char* data, std::size_t size) {
  std::optional<Waker> waker;
  Offer offer = Offer::taken;
  {
    std::lock_guard lock(mutex_);
    if (error_) return Offer::taken;  // aborted: the bytes go nowhere
    if (streaming_ && !buffer_.empty() && buffer_.size() + size > streamBufferLimit) {
      paused_ = true;
      return Offer::full;
    }
    if (!streaming_ && size > maximumBodyBytes_ - std::min(buffer_.size(), maximumBodyBytes_)) {
      error_ = URLError(URLError::dataLengthExceedsMaximum);
      buffer_.clear();
      buffer_.shrink_to_fit();
      offer = Offer::refused;
    } else {
      buffer_.append(data, size);
    }
    if (streaming_ || offer == Offer::refused) waker = std::exchange(waker_, std::nullopt);
  }
  wake(std::move(waker));
  return offer;
}

void Transfer::finish() {
  std::optional<Waker> waker;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || error_) return;
    finished_ = true;
    waker = std::exchange(waker_, std::nullopt);
  }
  wake(std::move(waker));
}

void Transfer::fail(URLError error) {
  std::optional<Waker> waker;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || error_) return;
    error_ = std::move(error);  // bytes already buffered are still handed out before the error
    waker = std::exchange(waker_, std::nullopt);
  }
  wake(std::move(waker));
}

void Transfer::abort() {
  std::optional<Waker> waker;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || error_) return;
    error_ = URLError(URLError::cancelled);
    buffer_.clear();
    waker = std::exchange(waker_, std::nullopt);
  }
  wake(std::move(waker));
  CurlEngine::shared().abort(shared_from_this());
}

async::Task<void> Transfer::waitUntil(Ready ready) {
  for (;;) {
    if (async::isCancelled()) {
      abort();
      throw async::CancellationError();
    }
    {
      std::lock_guard lock(mutex_);
      if ((this->*ready)()) co_return;
    }
    auto executor = async::currentExecutor();
    async::CancellationRegistration registration;
    // Counted as outside work so that a test's manual executor waits for the answer.
    executor->beginExternalWork();
    co_await async::withContinuation<void>([&](async::Continuation<void> continuation) {
      bool satisfied;
      {
        std::lock_guard lock(mutex_);
        satisfied = (this->*ready)();
        if (!satisfied) waker_.emplace(Waker{continuation, executor});
      }
      if (satisfied) {
        wake(Waker{continuation, executor});
        return;
      }
      registration = async::onCancel([self = shared_from_this(), continuation, executor] {
        if (continuation.resumeThrowing(async::CancellationError())) executor->endExternalWork();
        self->abort();
      });
    });
    registration.reset();
  }
}

async::Task<HTTPURLResponse> Transfer::head() {
  co_await waitUntil(&Transfer::headReady);
  std::lock_guard lock(mutex_);
  if (head_) co_return *head_;
  throw *error_;
}

async::Task<std::optional<std::string>> Transfer::nextChunk() {
  co_await waitUntil(&Transfer::chunkReady);
  std::string chunk;
  bool resume = false;
  {
    std::lock_guard lock(mutex_);
    if (buffer_.empty()) {
      if (error_) throw *error_;
      co_return std::nullopt;
    }
    chunk.swap(buffer_);
    resume = std::exchange(paused_, false);
  }
  if (resume) CurlEngine::shared().resume(shared_from_this());
  co_return chunk;
}

async::Task<std::string> Transfer::wholeBody() {
  co_await waitUntil(&Transfer::endReady);
  std::lock_guard lock(mutex_);
  if (error_) throw *error_;
  co_return std::move(buffer_);
}

}  // namespace kivo::platform::http::detail

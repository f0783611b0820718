#include "Platform/Http/AsyncByteStream.hpp"

#include <utility>

#include "Platform/Http/Transfer.hpp"

namespace kivo::platform::http {

AsyncByteStream::AsyncByteStream(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}

AsyncByteStream::~AsyncByteStream() { cancel(); }

AsyncByteStream& AsyncByteStream::operator=(AsyncByteStream&& other) noexcept {
  if (this != &other) {
    cancel();
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

async::Task<std::optional<std::string>> AsyncByteStream::next() {
  if (!transfer_) co_return std::nullopt;
  co_return co_await transfer_->nextChunk();
}

void AsyncByteStream::cancel() {
  if (transfer_) transfer_->abort();
}

}  // namespace kivo::platform::http

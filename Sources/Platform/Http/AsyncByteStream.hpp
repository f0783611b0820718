#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"

namespace kivo::platform::http {

namespace detail {
class Transfer;
}

// The body of a streamed response, read chunk by chunk in the order the bytes arrived. Only as
// much as one buffer is held while the reader is behind; the transfer waits for the reader.
// Destroying the stream before its end aborts the exchange and closes its connection.
class AsyncByteStream {
 public:
  AsyncByteStream() = default;  // an empty stream that has ended
  explicit AsyncByteStream(std::shared_ptr<detail::Transfer> transfer);
  ~AsyncByteStream();
  AsyncByteStream(AsyncByteStream&&) noexcept = default;
  AsyncByteStream& operator=(AsyncByteStream&& other) noexcept;
  AsyncByteStream(const AsyncByteStream&) = delete;
  AsyncByteStream& operator=(const AsyncByteStream&) = delete;

  // The next bytes received (never empty); nullopt once the body has ended. Throws URLError when
  // the exchange fails (after the bytes that arrived before the failure) and CancellationError at
  // once when the awaiting task is cancelled, which also aborts the exchange.
  async::Task<std::optional<std::string>> next();

  // Aborts the exchange; a later next() throws URLError `cancelled`. No effect after the end.
  void cancel();

 private:
  std::shared_ptr<detail::Transfer> transfer_;
};

}  // namespace kivo::platform::http

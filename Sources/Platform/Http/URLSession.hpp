#pragma once

#include <cstddef>
#include <string>

#include "Platform/Async/Task.hpp"
#include "Platform/Http/AsyncByteStream.hpp"
#include "Platform/Http/HTTPURLResponse.hpp"
#include "Platform/Http/URLRequest.hpp"

namespace kivo::platform::http {

struct URLSessionConfiguration {
  // The idle time-out of a request that sets none itself.
  TimeInterval timeoutIntervalForRequest{60};
  // The longest one exchange may take as a whole, head and body.
  TimeInterval timeoutIntervalForResource{7 * 24 * 60 * 60};
  // The largest body data() takes: a longer one fails with URLError dataLengthExceedsMaximum as
  // soon as it passes this size, and the exchange is aborted. A streamed body, handed over while it
  // arrives, has no such limit.
  std::size_t maximumBodyBytes = 64 * 1024 * 1024;
  // Connects only to public addresses (see NetworkAddress.hpp): an address of this machine or of a
  // private network that a host name resolves to is refused when the connection is made, and the
  // exchange fails with `cannotConnectToHost`, so a public name cannot lead a request to a local
  // service. Through a proxy named in the environment the proxy resolves the name, and nothing is
  // checked here.
  bool connectsToPublicAddressesOnly = false;
};

// Loads HTTP(S) requests. Every session shares the process's one transfer thread; a session only
// carries its configuration and may be copied freely. Each call may come from any task, also at the
// same time.
//
// - TLS certificates and host names are always verified.
// - Redirects are never followed: a 3xx answer comes back as the response, so request headers
//   (API keys) never reach another host.
// - HTTP/1.1 or HTTP/2, as the server agrees; compressed bodies are decoded.
// - The standard proxy variables (http_proxy, https_proxy, no_proxy, ...) are honoured.
// - Transport failures throw URLError; cancelling the awaiting task throws CancellationError at once
//   and aborts the exchange. Any HTTP status is a response, never an error.
class URLSession {
 public:
  struct DataResult {
    std::string data;
    HTTPURLResponse response;
  };
  struct BytesResult {
    AsyncByteStream bytes;
    HTTPURLResponse response;
  };

  URLSession() = default;
  explicit URLSession(URLSessionConfiguration configuration) : configuration_(configuration) {}

  const URLSessionConfiguration& configuration() const noexcept { return configuration_; }

  // Loads the transfer engine (libcurl and its TLS libraries) on a worker thread, as the first
  // exchange of the process does before it starts; at once when it is loaded.
  static async::Task<void> prepareEngine();
  // Whether the transfer engine is loaded (by prepareEngine or a first exchange).
  static bool engineIsLoaded() noexcept;

  // Sends the request and returns the whole body with the response head.
  async::Task<DataResult> data(URLRequest request) const;
  // Sends the request and returns as soon as the response head has arrived; the body follows through
  // the stream while it arrives.
  async::Task<BytesResult> bytes(URLRequest request) const;

 private:
  URLSessionConfiguration configuration_;
};

}  // namespace kivo::platform::http

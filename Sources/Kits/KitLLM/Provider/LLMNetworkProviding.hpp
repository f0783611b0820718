#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async/Task.hpp"
#include "Platform/Http/HTTPURLResponse.hpp"
#include "Platform/Http/URLRequest.hpp"

namespace kivo::kit_llm {

// Another transport for VendorAPIService (a test double, say). When a service has one, every
// exchange goes through it instead of the URL session; the service still checks the status, retries
// and honours cancellation.
class LLMNetworkProviding {
 public:
  // The answer of one exchange: the body bytes and the response head, absent when the transport's
  // response is not an HTTP one (such a response passes the status check).
  struct Response {
    std::string data;
    std::optional<platform::http::HTTPURLResponse> response;
  };

  // Receives the UTF-8 bytes of one event block; answers true to go on reading, false to stop.
  // It never throws. The view stays valid until the task it returns has completed (the stream
  // reads on only then), not longer: a handler that keeps the text copies it.
  using EventHandler = std::function<platform::async::Task<bool>(std::string_view)>;

  virtual ~LLMNetworkProviding() = default;

  // One exchange of `request` with `body` as its body.
  virtual platform::async::Task<Response> send(platform::http::URLRequest request, std::string body) = 0;

  // One streamed exchange: hands every event block to `onLine` (awaiting it before reading on) and
  // returns when the stream has ended or `onLine` answered false.
  virtual platform::async::Task<void> stream(platform::http::URLRequest request, std::string body,
                                             EventHandler onLine) = 0;
};

}  // namespace kivo::kit_llm

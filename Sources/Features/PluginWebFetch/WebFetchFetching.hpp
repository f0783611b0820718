#pragma once
// The HTTP exchange under the web fetch service: one request in, the body and the response head out.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "Platform/Http/HTTPHeaders.hpp"

namespace kivo::provider_network {
class NetworkProviding;
}

namespace kivo::plugin_web_fetch {

struct WebFetchRequest {
  std::string url;
  std::string method = "GET";
  platform::http::HTTPHeaders headers;
  std::optional<std::string> body;
  double timeout = 60;  // seconds
};

struct WebFetchResponse {
  int statusCode = 0;
  platform::http::HTTPHeaders headers;  // looked up without regard to case
  std::optional<std::string> url;
};

struct WebFetchResult {
  std::string body;
  WebFetchResponse response;
};

class WebFetchFetching {
 public:
  virtual ~WebFetchFetching() = default;
  virtual platform::async::Task<WebFetchResult> fetch(WebFetchRequest request) const = 0;
};

// Sends the request through the kernel's network service, whose platform session never follows
// redirects (a 3xx answer comes back as the response), decodes compressed bodies whatever
// Accept-Encoding the request names, and refuses a body above its size limit (64 MiB for the
// default session) with a URL error. A network error that carries a status is handed on as that
// response, so the fetch service judges every status itself.
class KernelWebFetchFetcher final : public WebFetchFetching {
 public:
  explicit KernelWebFetchFetcher(std::shared_ptr<provider_network::NetworkProviding> network)
      : network_(std::move(network)) {}
  platform::async::Task<WebFetchResult> fetch(WebFetchRequest request) const override;

 private:
  std::shared_ptr<provider_network::NetworkProviding> network_;
};

}  // namespace kivo::plugin_web_fetch

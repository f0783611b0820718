#pragma once
// The HTTP exchange under the web fetch service: one request in, the body and the response head out.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "Platform/Http/HTTPHeaders.hpp"
#include "Platform/Http/URLSession.hpp"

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

// Sends the request through the platform's URL session, which never follows redirects (a 3xx answer
// comes back as the response), decodes compressed bodies whatever Accept-Encoding the request names,
// and refuses a body above its size limit with a URL error.
class URLSessionWebFetchFetcher final : public WebFetchFetching {
 public:
  // The default session keeps at most 64 MiB of a body.
  explicit URLSessionWebFetchFetcher(platform::http::URLSession session = {}) : session_(std::move(session)) {}
  platform::async::Task<WebFetchResult> fetch(WebFetchRequest request) const override;

 private:
  platform::http::URLSession session_;
};

}  // namespace kivo::plugin_web_fetch

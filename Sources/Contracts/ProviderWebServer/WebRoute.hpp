#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "ProviderWebServer/HTTPMethod.hpp"
#include "ProviderWebServer/WebPagination.hpp"

// The records a plugin describes its HTTP-style endpoints with. The members that encode or decode a
// value of the caller's type are templates defined in WebAPICoding.hpp, which brings in the JSON
// library; include it where they are used.
namespace kivo::provider_web_server {

class WebAPIError;
template <class T>
struct WebPageResult;

// Header fields, parameters: names exactly as the creator wrote them (no case folding).
using WebFields = std::unordered_map<std::string, std::string>;

// A path or path pattern cut at every "/", empty pieces dropped: leading, trailing and repeated
// slashes count for nothing. In a pattern, a segment that begins with ":" names a parameter.
std::vector<std::string_view> webPathSegments(std::string_view path);

struct WebRouteRequest {
  HTTPMethod method = HTTPMethod::get;
  std::string path;           // as it arrived, unprocessed
  WebFields pathParameters;   // the dispatcher replaces them with those it extracted
  WebFields queryParameters;  // as the creator supplies them
  WebFields headers;
  std::string body;  // bytes, possibly empty

  // The value under the name; a bad request "Missing path parameter '<name>'" (field: the name)
  // when it is absent or empty.
  const std::string& requirePathParameter(const std::string& name) const;
  // The same for a query parameter ("Missing query parameter '<name>'").
  const std::string& requireQueryParameter(const std::string& name) const;
  // The value, empty ones included; none when absent.
  std::optional<std::string> queryParameter(const std::string& name) const;
  // Paging from the query parameters (WebPagination::fromQuery).
  WebPagination pagination() const;

  // The body decoded from JSON; the decoder's own error when it fails.
  template <class T>
  T decode() const;
  // The body decoded from JSON, or a bad request with the given field: "Request body is required"
  // for an empty body, "Request body is not valid JSON for the expected type" for any failure.
  template <class T>
  T decodeBody(std::optional<std::string> field = std::nullopt) const;

  friend bool operator==(const WebRouteRequest&, const WebRouteRequest&) = default;
};

struct WebRouteResponse {
  int statusCode = 200;
  WebFields headers;
  std::string body;

  // The value encoded as compact JSON, with "Content-Type" set to "application/json" (a header
  // spelled in another letter case stays beside it). Encoding errors reach the caller.
  template <class T>
  static WebRouteResponse json(const T& value, int statusCode = 200, WebFields headers = {});
  // The value in the success envelope, with the request id echoed.
  template <class T>
  static WebRouteResponse envelope(const T& value, int statusCode = 200,
                                   std::optional<std::string> requestID = std::nullopt);
  // A page in the success envelope; always status 200.
  template <class T>
  static WebRouteResponse page(const WebPageResult<T>& page, std::optional<std::string> requestID = std::nullopt);

  // The text's bytes with the one header "Content-Type: text/plain; charset=utf-8".
  static WebRouteResponse text(std::string_view text, int statusCode = 200);
  // The error body with the error's status.
  static WebRouteResponse error(const WebAPIError& error, std::optional<std::string> requestID = std::nullopt);
  // Already encoded JSON, marked as such; what the JSON factories end in.
  static WebRouteResponse encodedJSON(std::string encoded, int statusCode, WebFields headers);

  // 404 "Not Found" and 405 "Method Not Allowed": no headers, built once and shared.
  static const WebRouteResponse& notFound();
  static const WebRouteResponse& methodNotAllowed();

  friend bool operator==(const WebRouteResponse&, const WebRouteResponse&) = default;
};

// A route's answer. Handlers run on the main actor; they may throw (a WebAPIError or anything else),
// and the error reaches the caller of the dispatch unchanged.
using WebRouteHandler = std::function<platform::async::Task<WebRouteResponse>(WebRouteRequest)>;

struct WebRoute {
  WebRoute(std::string id, HTTPMethod method, std::string path, WebRouteHandler handler)
      : id(std::move(id)), method(method), path(std::move(path)), handler(std::move(handler)) {}
  WebRoute(std::string id, HTTPMethod method, std::string path, std::optional<std::string> description,
           WebRouteHandler handler)
      : id(std::move(id)),
        method(method),
        path(std::move(path)),
        description(std::move(description)),
        handler(std::move(handler)) {}

  std::string id;
  HTTPMethod method;
  std::string path;  // segments separated by "/"; ":name" is a parameter
  std::optional<std::string> description;
  WebRouteHandler handler;
};

// Makes routes with derived identifiers: <prefix or "route">.<method in lower case>.<segments
// joined with "-", ":name" written "by-name">. Every call returns a new builder; the one it was
// called on is unchanged.
class WebRouteBuilder {
 public:
  explicit WebRouteBuilder(std::string prefix) : prefix_(std::move(prefix)) {}

  [[nodiscard]] WebRouteBuilder route(HTTPMethod method, std::string path, std::optional<std::string> description,
                                      WebRouteHandler handler) const;
  [[nodiscard]] WebRouteBuilder get(std::string path, std::optional<std::string> description,
                                    WebRouteHandler handler) const;
  [[nodiscard]] WebRouteBuilder post(std::string path, std::optional<std::string> description,
                                     WebRouteHandler handler) const;
  [[nodiscard]] WebRouteBuilder put(std::string path, std::optional<std::string> description,
                                    WebRouteHandler handler) const;
  [[nodiscard]] WebRouteBuilder patch(std::string path, std::optional<std::string> description,
                                      WebRouteHandler handler) const;
  [[nodiscard]] WebRouteBuilder delete_(std::string path, std::optional<std::string> description,
                                        WebRouteHandler handler) const;

  // The identifier a route of this method and pattern gets.
  static std::string routeID(std::string_view prefix, HTTPMethod method, std::string_view path);

  const std::string& prefix() const noexcept { return prefix_; }
  const std::vector<WebRoute>& routes() const noexcept { return routes_; }

 private:
  std::string prefix_;
  std::vector<WebRoute> routes_;
};

// A route as a listing shows it: {"pluginID", "routeID", "method", "path", "description"?}.
struct WebRouteSummary {
  std::string pluginID;
  std::string routeID;
  std::string method;
  std::string path;
  std::optional<std::string> description;

  friend bool operator==(const WebRouteSummary&, const WebRouteSummary&) = default;
};

void to_json(platform::json::OrderedJson& value, const WebRouteSummary& summary);
void to_json(platform::json::Json& value, const WebRouteSummary& summary);
void from_json(const platform::json::OrderedJson& value, WebRouteSummary& summary);
void from_json(const platform::json::Json& value, WebRouteSummary& summary);

}  // namespace kivo::provider_web_server

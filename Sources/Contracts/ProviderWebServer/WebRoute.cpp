/*
 * Implements the route records and the registry that stores them per plugin. Paths are cut into
 * segments, from which the builder derives each route's identifier. Requests look parameters up in
 * their own maps and throw a bad request when a required one is absent or empty. The error
 * response ends in the function that marks a body as JSON, while the plain ones set their own
 * headers. The registry locks its mutex around each access to the table and hands out copies.
 */
#include "ProviderWebServer/WebRoute.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "ProviderWebServer/WebAPIEnvelope.hpp"
#include "ProviderWebServer/WebAPIError.hpp"
#include "ProviderWebServer/WebRouteRegistry.hpp"

namespace kivo::provider_web_server {

namespace json = platform::json;

namespace {

// The header map compares names exactly, so the factories share this one spelling.
constexpr std::string_view contentTypeHeader = "Content-Type";

// The returned reference points into the given map and is valid only while that entry lives. An
// empty value counts as missing, unlike in queryParameter.
const std::string& requireParameter(const WebFields& fields, const std::string& name, std::string_view kind) {
  const auto found = fields.find(name);
  if (found == fields.end() || found->second.empty()) {
    throw WebAPIError::badRequest("Missing " + std::string(kind) + " parameter '" + name + "'", name);
  }
  return found->second;
}

template <class BasicJson>
void encodeJson(BasicJson& value, const WebRouteSummary& summary) {
  value = BasicJson::object();
  value["pluginID"] = summary.pluginID;
  value["routeID"] = summary.routeID;
  value["method"] = summary.method;
  value["path"] = summary.path;
  json::setOptional(value, "description", summary.description);
}

template <class BasicJson>
void decodeJson(const BasicJson& value, WebRouteSummary& summary) {
  summary.pluginID = json::require<std::string>(value, "pluginID");
  summary.routeID = json::require<std::string>(value, "routeID");
  summary.method = json::require<std::string>(value, "method");
  summary.path = json::require<std::string>(value, "path");
  summary.description = json::getOptional<std::string>(value, "description");
}

WebRouteResponse plainResponse(int statusCode, std::string_view text) { return {statusCode, {}, std::string(text)}; }

}  // namespace

// The segments are views into the caller's text, which must outlive them. "/a//b/" gives "a" and
// "b"; "/" gives none.
std::vector<std::string_view> webPathSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const auto slash = path.find('/');
    // Without a further slash the position is npos, and substr then takes the whole rest.
    const std::string_view segment = path.substr(0, slash);
    if (!segment.empty()) segments.push_back(segment);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

const std::string& WebRouteRequest::requirePathParameter(const std::string& name) const {
  return requireParameter(pathParameters, name, "path");
}

const std::string& WebRouteRequest::requireQueryParameter(const std::string& name) const {
  return requireParameter(queryParameters, name, "query");
}

std::optional<std::string> WebRouteRequest::queryParameter(const std::string& name) const {
  const auto found = queryParameters.find(name);
  if (found == queryParameters.end()) return std::nullopt;
  return found->second;
}

WebPagination WebRouteRequest::pagination() const { return WebPagination::fromQuery(queryParameters); }

WebRouteResponse WebRouteResponse::text(std::string_view text, int statusCode) {
  return {statusCode, {{std::string(contentTypeHeader), "text/plain; charset=utf-8"}}, std::string(text)};
}

WebRouteResponse WebRouteResponse::error(const WebAPIError& error, std::optional<std::string> requestID) {
  json::OrderedJson body = WebErrorResponse(error, std::move(requestID));
  return encodedJSON(json::dump(body), error.httpStatus(), {});
}

WebRouteResponse WebRouteResponse::encodedJSON(std::string encoded, int statusCode, WebFields headers) {
  // Replaces a "Content-Type" the caller passed under this exact spelling.
  headers.insert_or_assign(std::string(contentTypeHeader), "application/json");
  return {statusCode, std::move(headers), std::move(encoded)};
}

const WebRouteResponse& WebRouteResponse::notFound() {
  // Built on the first call, which the language makes thread-safe; later callers share the same
  // object.
  static const WebRouteResponse response = plainResponse(404, "Not Found");
  return response;
}

const WebRouteResponse& WebRouteResponse::methodNotAllowed() {
  static const WebRouteResponse response = plainResponse(405, "Method Not Allowed");
  return response;
}

// With prefix "tools", method get and "/items/:id" the result is "tools.get.items-by-id". The root
// path has no segments, so its identifier ends in the dot. Different patterns can share an
// identifier: "/a/b" and "/a-b" both end in "a-b".
std::string WebRouteBuilder::routeID(std::string_view prefix, HTTPMethod method, std::string_view path) {
  std::string joined;
  for (const std::string_view segment : webPathSegments(path)) {
    if (!joined.empty()) joined.push_back('-');
    // front() is valid because webPathSegments drops empty segments.
    if (segment.front() == ':') {
      joined.append("by-").append(segment.substr(1));
    } else {
      joined.append(segment);
    }
  }
  std::string id = prefix.empty() ? std::string("route") : std::string(prefix);
  id.push_back('.');
  id.append(platform::unicode::lowercasedASCII(toString(method)));
  id.push_back('.');
  id.append(joined);
  return id;
}

WebRouteBuilder WebRouteBuilder::route(HTTPMethod method, std::string path, std::optional<std::string> description,
                                       WebRouteHandler handler) const {
  // The copy carries the routes gathered so far, so a caller must keep the returned builder or
  // lose the new route.
  WebRouteBuilder next = *this;
  // The identifier is derived before the next line moves the path away.
  std::string id = routeID(prefix_, method, path);
  next.routes_.emplace_back(std::move(id), method, std::move(path), std::move(description), std::move(handler));
  return next;
}

WebRouteBuilder WebRouteBuilder::get(std::string path, std::optional<std::string> description,
                                     WebRouteHandler handler) const {
  return route(HTTPMethod::get, std::move(path), std::move(description), std::move(handler));
}

WebRouteBuilder WebRouteBuilder::post(std::string path, std::optional<std::string> description,
                                      WebRouteHandler handler) const {
  return route(HTTPMethod::post, std::move(path), std::move(description), std::move(handler));
}

WebRouteBuilder WebRouteBuilder::put(std::string path, std::optional<std::string> description,
                                     WebRouteHandler handler) const {
  return route(HTTPMethod::put, std::move(path), std::move(description), std::move(handler));
}

WebRouteBuilder WebRouteBuilder::patch(std::string path, std::optional<std::string> description,
                                       WebRouteHandler handler) const {
  return route(HTTPMethod::patch, std::move(path), std::move(description), std::move(handler));
}

WebRouteBuilder WebRouteBuilder::delete_(std::string path, std::optional<std::string> description,
                                         WebRouteHandler handler) const {
  return route(HTTPMethod::delete_, std::move(path), std::move(description), std::move(handler));
}

KIVO_JSON_CODING(WebRouteSummary)

void WebRouteRegistry::registerRoutes(std::vector<WebRoute> routes, const std::string& pluginID) {
  std::lock_guard lock(mutex_);
  // The list was taken by value, so it moves into the table without copying the routes.
  table_.replace(pluginID, std::move(routes));
}

void WebRouteRegistry::unregisterRoutes(const std::string& pluginID) {
  std::lock_guard lock(mutex_);
  // Removing a plugin that has no entry changes nothing.
  table_.remove(pluginID);
}

void WebRouteRegistry::removeAll() {
  std::lock_guard lock(mutex_);
  table_.clear();
}

std::size_t WebRouteRegistry::routeCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [pluginID, routes] : table_.routesByPlugin()) count += routes.size();
  return count;
}

std::vector<std::string> WebRouteRegistry::pluginIDs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  // Plugins without routes do not appear, because the table keeps no empty lists.
  for (const auto& [pluginID, routes] : table_.routesByPlugin()) ids.push_back(pluginID);
  return ids;
}

// The routes are copied with their handlers while the lock is held, so the result stays usable
// after a plugin is replaced or removed, but it does not follow such changes.
std::vector<std::pair<std::string, WebRoute>> WebRouteRegistry::allRoutes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, WebRoute>> pairs;
  for (const auto& [pluginID, routes] : table_.routesByPlugin())
    for (const WebRoute& route : routes) pairs.emplace_back(pluginID, route);
  return pairs;
}

// Takes no lock of its own: allRoutes locks the mutex, which is not recursive, so holding it here
// as well would deadlock. The summaries are built from that copy after the lock is released.
std::vector<WebRouteSummary> WebRouteRegistry::summaries() const {
  std::vector<WebRouteSummary> summaries;
  for (const auto& [pluginID, route] : allRoutes()) {
    // The values follow the field order of WebRouteSummary; the first four are all strings, so a
    // swap would still compile.
    summaries.push_back({pluginID, route.id, std::string(toString(route.method)), route.path, route.description});
  }
  return summaries;
}

}  // namespace kivo::provider_web_server

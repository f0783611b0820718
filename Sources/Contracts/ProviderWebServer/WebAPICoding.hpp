#pragma once

// The JSON forms of the web API's generic records and the route members that encode or decode a
// caller's type. Brings in the JSON library: include it in the source files that use them.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Json/Json.hpp"
#include "ProviderWebServer/WebAPIEnvelope.hpp"
#include "ProviderWebServer/WebAPIError.hpp"
#include "ProviderWebServer/WebPagination.hpp"
#include "ProviderWebServer/WebRoute.hpp"

namespace kivo::provider_web_server {

// {"data", "requestID"?, "version"}, in that order; an absent request id is left out.
template <class BasicJson, class T>
void to_json(BasicJson& value, const WebAPIEnvelope<T>& envelope) {
  value = BasicJson::object();
  value["data"] = envelope.data;
  platform::json::setOptional(value, "requestID", envelope.requestID);
  value["version"] = envelope.version;
}

template <class BasicJson, class T>
void from_json(const BasicJson& value, WebAPIDecodableEnvelope<T>& envelope) {
  envelope.data = platform::json::require<T>(value, "data");
  envelope.requestID = platform::json::getOptional<std::string>(value, "requestID");
  envelope.version = platform::json::require<std::string>(value, "version");
}

template <class BasicJson, class T>
void to_json(BasicJson& value, const WebPageResult<T>& page) {
  value = BasicJson::object();
  value["items"] = page.items;
  value["total"] = page.total;
  value["offset"] = page.offset;
  value["limit"] = page.limit;
  value["hasMore"] = page.hasMore;
}

template <class T>
T WebRouteRequest::decode() const {
  return platform::json::decode<T>(platform::json::parse(body));
}

template <class T>
T WebRouteRequest::decodeBody(std::optional<std::string> field) const {
  if (body.empty()) throw WebAPIError::badRequest("Request body is required", std::move(field));
  try {
    return decode<T>();
  } catch (const std::exception&) {
    throw WebAPIError::badRequest("Request body is not valid JSON for the expected type", std::move(field));
  }
}

template <class T>
WebRouteResponse WebRouteResponse::json(const T& value, int statusCode, WebFields headers) {
  const platform::json::OrderedJson encoded = value;
  return encodedJSON(platform::json::dump(encoded), statusCode, std::move(headers));
}

template <class T>
WebRouteResponse WebRouteResponse::envelope(const T& value, int statusCode, std::optional<std::string> requestID) {
  return json(WebAPIEnvelope<T>(value, std::move(requestID)), statusCode);
}

template <class T>
WebRouteResponse WebRouteResponse::page(const WebPageResult<T>& page, std::optional<std::string> requestID) {
  return envelope(page, 200, std::move(requestID));
}

}  // namespace kivo::provider_web_server

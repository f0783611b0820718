#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderWebServer/HTTPMethod.hpp"

namespace kivo::provider_web_server {

class WebAPIError;

// The success envelope a route's answer travels in: {"data", "requestID"?, "version"}. The request
// id is the caller's, echoed unchanged; this module never makes one. Encoding lives in
// WebAPICoding.hpp.
template <class T>
struct WebAPIEnvelope {
  WebAPIEnvelope(T data, std::optional<std::string> requestID)
      : data(std::move(data)), requestID(std::move(requestID)) {}

  T data;
  std::optional<std::string> requestID;
  std::string version{toString(WebAPIVersion::v1)};
};

// The same three fields for readers of such answers: "data" and "version" are required, the
// version is taken as it stands.
template <class T>
struct WebAPIDecodableEnvelope {
  T data{};
  std::optional<std::string> requestID;
  std::string version;
};

// The JSON error body: {"error": {"code", "message", "field"?, "requestID"?}}.
struct WebErrorResponse {
  struct Body {
    std::string code;
    std::string message;
    std::optional<std::string> field;
    std::optional<std::string> requestID;
    friend bool operator==(const Body&, const Body&) = default;
  };

  WebErrorResponse() = default;
  explicit WebErrorResponse(Body error) : error(std::move(error)) {}
  WebErrorResponse(const WebAPIError& error, std::optional<std::string> requestID);

  Body error;
  friend bool operator==(const WebErrorResponse&, const WebErrorResponse&) = default;
};

void to_json(platform::json::OrderedJson& value, const WebErrorResponse& response);
void to_json(platform::json::Json& value, const WebErrorResponse& response);
void from_json(const platform::json::OrderedJson& value, WebErrorResponse& response);
void from_json(const platform::json::Json& value, WebErrorResponse& response);

}  // namespace kivo::provider_web_server

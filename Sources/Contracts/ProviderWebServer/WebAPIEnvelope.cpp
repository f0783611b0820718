/*
 * Builds the JSON error body from a WebAPIError and converts it to and from JSON. The conversions
 * are templates, so the ordered and the plain JSON type share one implementation.
 */
#include "ProviderWebServer/WebAPIEnvelope.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "ProviderWebServer/WebAPIError.hpp"

namespace kivo::provider_web_server {

namespace json = platform::json;

namespace {

template <class BasicJson>
void encodeJson(BasicJson& value, const WebErrorResponse& response) {
  BasicJson body = BasicJson::object();
  body["code"] = response.error.code;
  body["message"] = response.error.message;
  json::setOptional(body, "field", response.error.field);
  json::setOptional(body, "requestID", response.error.requestID);
  value = BasicJson::object();
  value["error"] = std::move(body);
}

template <class BasicJson>
void decodeJson(const BasicJson& value, WebErrorResponse& response) {
  const BasicJson* body = json::detail::findMember(value, "error");
  // Thrown outside the try block below, because this error already names "error" and must not be
  // nested under it again.
  if (body == nullptr) throw json::JsonError(json::JsonError::Kind::missingKey, "required key is missing", "error");
  try {
    response.error.code = json::require<std::string>(*body, "code");
    response.error.message = json::require<std::string>(*body, "message");
    response.error.field = json::getOptional<std::string>(*body, "field");
    response.error.requestID = json::getOptional<std::string>(*body, "requestID");
  } catch (const json::JsonError& error) {
    // The inner errors know only keys of the body, such as "code"; nesting adds the outer key they
    // were found under.
    throw error.nestedIn("error");
  }
}

}  // namespace

// The request id comes from the caller, since the error itself carries none.
WebErrorResponse::WebErrorResponse(const WebAPIError& error, std::optional<std::string> requestID)
    : error{std::string(error.code()), error.message(), error.field(), std::move(requestID)} {}

KIVO_JSON_CODING(WebErrorResponse)

}  // namespace kivo::provider_web_server

/*
 * Builds the error's description once, at construction, and finds the server's own message in a
 * response body. describe and serverMessage both go through serverMessageOf, so what() and the
 * getter agree on that message. JSON members are tried first, then the plain text of the body.
 */
#include "ProviderNetwork/HTTPNetworkError.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_network {

namespace {

namespace json = platform::json;

// Limits only plain body text; a message taken from a JSON member is returned at full length.
constexpr std::size_t maximumMessageCharacters = 2000;

std::optional<std::string> nonEmptyString(const json::Json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  const auto& text = member->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> messageInJSON(const std::string& body) {
  const std::optional<json::Json> parsed = json::tryParse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // An "error" that is no object, or has no usable message, falls through to the top level:
  // {"error":{"message":""},"detail":"busy"} gives "busy".
  if (const auto error = parsed->find("error"); error != parsed->end() && error->is_object()) {
    if (auto message = nonEmptyString(*error, "message")) return message;
  }
  if (auto message = nonEmptyString(*parsed, "message")) return message;
  return nonEmptyString(*parsed, "detail");
}

std::optional<std::string> serverMessageOf(const std::optional<std::string>& body) {
  if (!body || body->empty()) return std::nullopt;
  // JSON without a usable member is treated as plain text, so {"error":"bad"} is returned as it
  // stands, braces included.
  if (auto message = messageInJSON(*body)) return message;
  if (!platform::unicode::isValidUTF8(*body)) return std::nullopt;
  std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(*body);
  if (trimmed.empty()) return std::nullopt;
  return platform::unicode::graphemePrefix(trimmed, maximumMessageCharacters);
}

std::string describe(const std::string& url, const std::optional<std::int64_t>& statusCode,
                     const std::optional<std::string>& body, const std::optional<std::string>& underlyingDescription) {
  // The status decides which inputs count: without one the body is ignored, with one the
  // underlying description is.
  if (!statusCode) {
    return "Network request to '" + url + "' failed: " + underlyingDescription.value_or("unknown error");
  }
  std::string text = "HTTP error " + std::to_string(*statusCode) + " for '" + url + "'";
  if (const auto message = serverMessageOf(body)) text += ": " + *message;
  return text;
}

}  // namespace

// The base class is initialized before the members, so describe reads the parameters while they
// are still intact; the moves come after.
HTTPNetworkError::HTTPNetworkError(std::string url, std::optional<std::int64_t> statusCode, HTTPHeaderMap headers,
                                   std::optional<std::string> body, std::optional<std::string> underlyingDescription,
                                   std::optional<std::int64_t> underlyingCode)
    : std::runtime_error(describe(url, statusCode, body, underlyingDescription)),
      url_(std::move(url)),
      statusCode_(statusCode),
      headers_(std::move(headers)),
      body_(std::move(body)),
      underlyingDescription_(std::move(underlyingDescription)),
      underlyingCode_(underlyingCode) {}

std::optional<std::string> HTTPNetworkError::serverMessage() const { return serverMessageOf(body_); }

}  // namespace kivo::provider_network

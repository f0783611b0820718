/*
 * Builds each failure through a named factory that pairs a kind with its message and, where there
 * is one, the offending text or status, so callers can branch on the kind without parsing the
 * message.
 */
#include "PluginWebFetch/WebFetchError.hpp"

#include <utility>

namespace kivo::plugin_web_fetch {

WebFetchError::WebFetchError(Kind kind, std::string message, std::optional<std::string> text, int statusCode)
    : std::runtime_error(std::move(message)), kind_(kind), text_(std::move(text)), statusCode_(statusCode) {}

WebFetchError WebFetchError::invalidURL(std::string text) {
  // The text is copied into both the message and the payload, so it must not be moved here.
  return WebFetchError(Kind::invalidURL, "Invalid URL format: " + text, text);
}

// An absent scheme stays nullopt, which keeps a URL without a scheme distinct from one with a
// foreign scheme.
WebFetchError WebFetchError::unsupportedScheme(std::optional<std::string> scheme) {
  return WebFetchError(Kind::unsupportedScheme, "Only HTTP/HTTPS URLs are supported", std::move(scheme));
}

// This is the one factory that sets a status code; the others leave it 0.
WebFetchError WebFetchError::httpStatus(int code, std::string statusText) {
  return WebFetchError(Kind::httpStatus, "HTTP " + std::to_string(code) + " - " + statusText, statusText, code);
}

WebFetchError WebFetchError::unsupportedRedirectScheme(std::string target) {
  return WebFetchError(Kind::unsupportedRedirectScheme, "Redirect target uses an unsupported URL scheme: " + target,
                       target);
}

WebFetchError WebFetchError::missingURL() {
  return WebFetchError(Kind::missingURL, "Missing required 'url' parameter");
}

WebFetchError WebFetchError::invalidResponseType() {
  return WebFetchError(Kind::invalidResponseType, "Invalid response type");
}

WebFetchError WebFetchError::undecodableHTML() {
  return WebFetchError(Kind::undecodableHTML, "Could not decode HTML content");
}

WebFetchError WebFetchError::undecodableText() {
  return WebFetchError(Kind::undecodableText, "Could not decode text content");
}

}  // namespace kivo::plugin_web_fetch

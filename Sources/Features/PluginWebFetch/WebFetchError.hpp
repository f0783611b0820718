#pragma once
// The web fetch service's own failures; `what()` is the message the model reads.
#include <optional>
#include <stdexcept>
#include <string>

namespace kivo::plugin_web_fetch {

class WebFetchError : public std::runtime_error {
 public:
  enum class Kind {
    invalidURL,
    unsupportedScheme,
    httpStatus,
    unsupportedRedirectScheme,
    missingURL,
    invalidResponseType,
    undecodableHTML,
    undecodableText,
  };

  static WebFetchError invalidURL(std::string text);
  static WebFetchError unsupportedScheme(std::optional<std::string> scheme);
  static WebFetchError httpStatus(int code, std::string statusText);
  static WebFetchError unsupportedRedirectScheme(std::string target);
  static WebFetchError missingURL();
  static WebFetchError invalidResponseType();
  static WebFetchError undecodableHTML();
  static WebFetchError undecodableText();

  Kind kind() const noexcept { return kind_; }
  // The URL text, scheme, status text or redirect target the case carries.
  const std::optional<std::string>& text() const noexcept { return text_; }
  int statusCode() const noexcept { return statusCode_; }

  bool operator==(const WebFetchError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ && statusCode_ == other.statusCode_;
  }

 private:
  WebFetchError(Kind kind, std::string message, std::optional<std::string> text = std::nullopt, int statusCode = 0);

  Kind kind_;
  std::optional<std::string> text_;
  int statusCode_ = 0;
};

}  // namespace kivo::plugin_web_fetch

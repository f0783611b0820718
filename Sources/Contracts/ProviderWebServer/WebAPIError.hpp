#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo::provider_web_server {

// The errors of the web API: what route handlers and the request accessors throw. Each case has an
// error code text and an HTTP status; only a bad request names the offending input (`field`).
class WebAPIError : public std::runtime_error {
 public:
  enum class Kind {
    badRequest,
    unauthorized,
    forbidden,
    notFound,
    methodNotAllowed,
    conflict,
    payloadTooLarge,
    unsupportedMediaType,
    internalError,
    unavailable,
    timeout,
  };

  static WebAPIError badRequest(std::string message, std::optional<std::string> field = std::nullopt);
  static WebAPIError unauthorized(std::string message) { return {Kind::unauthorized, std::move(message)}; }
  static WebAPIError forbidden(std::string message) { return {Kind::forbidden, std::move(message)}; }
  static WebAPIError notFound(std::string message) { return {Kind::notFound, std::move(message)}; }
  static WebAPIError methodNotAllowed(std::string message) { return {Kind::methodNotAllowed, std::move(message)}; }
  static WebAPIError conflict(std::string message) { return {Kind::conflict, std::move(message)}; }
  static WebAPIError payloadTooLarge(std::string message) { return {Kind::payloadTooLarge, std::move(message)}; }
  static WebAPIError unsupportedMediaType(std::string message) {
    return {Kind::unsupportedMediaType, std::move(message)};
  }
  static WebAPIError internalError(std::string message) { return {Kind::internalError, std::move(message)}; }
  static WebAPIError unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
  static WebAPIError timeout(std::string message) { return {Kind::timeout, std::move(message)}; }

  WebAPIError(Kind kind, std::string message, std::optional<std::string> field = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  // "bad_request", "unauthorized", …, "timeout".
  std::string_view code() const noexcept;
  // 400, 401, 403, 404, 405, 409, 413, 415, 500, 503, 504.
  int httpStatus() const noexcept;
  const std::string& message() const noexcept { return message_; }
  // The bad request's field; none for every other case.
  const std::optional<std::string>& field() const noexcept { return field_; }

  // Same case and message; bad requests also compare their fields.
  friend bool operator==(const WebAPIError& lhs, const WebAPIError& rhs) noexcept {
    return lhs.kind_ == rhs.kind_ && lhs.message_ == rhs.message_ && lhs.field_ == rhs.field_;
  }

 private:
  Kind kind_;
  std::string message_;
  std::optional<std::string> field_;
};

}  // namespace kivo::provider_web_server

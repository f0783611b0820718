#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::kivo_ui {

// How a status code reads at a glance; the response view colours its badge by it.
enum class AppHTTPStatusTone { success, redirect, clientError, serverError, informational, unknown };

// 100-199 informational, 200-299 success, 300-399 redirect, 400-499 client error, 500-599 server
// error; anything else (0-99, 600 and above, negative codes) unknown.
AppHTTPStatusTone httpStatusTone(std::int64_t statusCode) noexcept;

// One HTTP response as the response view shows it: its status code and its body text, either absent.
struct AppHTTPResponse {
  std::optional<std::int64_t> statusCode;
  std::optional<std::string> body;

  bool operator==(const AppHTTPResponse&) const = default;

  // The body without leading and trailing Unicode white space and line breaks ("" without a body).
  std::string trimmedBody() const;
  bool hasBody() const { return !trimmedBody().empty(); }
  // "HTTP Status: <code>", then "Response Body:" and the trimmed body, one line feed between lines.
  std::string copyText() const;
  // The trimmed body, pretty-printed when asked and it is JSON.
  std::string formattedBody(bool pretty) const;

  // Whether the text is one JSON document (RFC 8259) whose top level is an object or an array.
  static bool isJSON(std::string_view text);
  // The document indented two spaces a level with object members in key order; numbers keep the
  // exact text they were written with (a 30-digit integer stays 30 digits). Absent when not JSON.
  static std::optional<std::string> prettyBody(std::string_view text);
  // The standard reason phrase of a code, each word capitalised and hyphens read as spaces
  // ("Non Authoritative Information"); an unregistered code reads as its class ("Client Error").
  static std::string reasonPhrase(std::int64_t statusCode);
};

}  // namespace kivo::kivo_ui

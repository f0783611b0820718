#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Http/HTTPHeaders.hpp"

namespace kivo::platform::http {

// The head of an HTTP response: the final status (after any 1xx interim answers) and its fields.
struct HTTPURLResponse {
  int statusCode = 0;
  HTTPHeaders headers;
  std::string url;  // the URL the response came from

  std::optional<std::string> value(std::string_view headerField) const { return headers.value(headerField); }

  bool operator==(const HTTPURLResponse&) const = default;
};

}  // namespace kivo::platform::http

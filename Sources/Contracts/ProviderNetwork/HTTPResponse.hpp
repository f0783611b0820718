#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ProviderNetwork/HTTPRequest.hpp"

namespace kivo::provider_network {

// The complete answer to a request, whatever its status.
struct HTTPResponse {
  std::int64_t statusCode = 0;
  // The fields whose name and value are both text (UTF-8), names as received; fields received
  // more than once under one name (in any letter case) hold their values joined by ", ".
  HTTPHeaderMap headers;
  std::string body;
  std::string url;  // the URL of the request, not the one reached after redirects

  // 200 to 299.
  bool isSuccess() const noexcept { return statusCode >= 200 && statusCode <= 299; }
  // The body as UTF-8; none when it is not valid UTF-8.
  std::optional<std::string> text() const;

  bool operator==(const HTTPResponse&) const = default;
};

// The head of a streamed response, handed over before its body.
struct HTTPResponseMetadata {
  std::int64_t statusCode = 0;
  HTTPHeaderMap headers;  // as in HTTPResponse
  std::string url;        // as in HTTPResponse
  // The media type of "Content-Type" in lower case without its parameters; none without the field.
  std::optional<std::string> mimeType;
  // "Content-Length" as received, -1 when it is absent or no length.
  std::int64_t expectedContentLength = -1;
  // The "charset" parameter of "Content-Type" as written (quotes removed); none without one.
  std::optional<std::string> textEncodingName;

  bool operator==(const HTTPResponseMetadata&) const = default;
};

}  // namespace kivo::provider_network

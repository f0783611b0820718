#pragma once

#include <string_view>

namespace kivo::platform::http {

// The reason phrase registered for an HTTP status code (RFC 9110 and the IANA registry), as the
// registry writes it: "OK", "Not Found", "HTTP Version Not Supported". Empty for a code that has
// none.
std::string_view reasonPhrase(int statusCode) noexcept;

}  // namespace kivo::platform::http

#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Foundation/HTTPMethods.hpp"

namespace kivo::provider_network {

// A request method; its raw value is the token sent on the wire.
enum class HTTPMethod { get, post, put, patch, delete_, head, options };

inline constexpr std::array<HTTPMethod, 7> allHTTPMethods = platform::foundation::allHTTPMethodCases<HTTPMethod>;

// "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS".
constexpr std::string_view toString(HTTPMethod method) noexcept { return platform::foundation::httpMethodToken(method); }
// Exactly one of the seven tokens, upper case only; anything else gives none.
constexpr std::optional<HTTPMethod> httpMethodFromString(std::string_view token) noexcept {
  return platform::foundation::httpMethodNamed<HTTPMethod>(token);
}

}  // namespace kivo::provider_network

#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Foundation/HTTPMethods.hpp"

namespace kivo::provider_web_server {

// The methods web routes are registered under. The network service has a type of its own with the
// same name; the two stay apart, and read and write their tokens through the same table.
enum class HTTPMethod { get, post, put, patch, delete_, head, options };

inline constexpr std::array<HTTPMethod, 7> allHTTPMethods = platform::foundation::allHTTPMethodCases<HTTPMethod>;

// "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS".
constexpr std::string_view toString(HTTPMethod method) noexcept { return platform::foundation::httpMethodToken(method); }
// The exact, case-sensitive raw text; "get" names no method.
constexpr std::optional<HTTPMethod> httpMethodFromString(std::string_view text) noexcept {
  return platform::foundation::httpMethodNamed<HTTPMethod>(text);
}

// The API's versions; "/api/v1" is the path prefix of the only one.
enum class WebAPIVersion { v1 };

inline constexpr std::array<WebAPIVersion, 1> allWebAPIVersions{WebAPIVersion::v1};

std::string_view toString(WebAPIVersion version) noexcept;                             // "v1"
std::optional<WebAPIVersion> webAPIVersionFromString(std::string_view text) noexcept;  // exact
std::string_view pathPrefix(WebAPIVersion version) noexcept;                           // "/api/v1"

}  // namespace kivo::provider_web_server

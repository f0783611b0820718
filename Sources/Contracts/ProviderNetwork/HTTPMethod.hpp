#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kivo::provider_network {

// A request method; its raw value is the token sent on the wire.
enum class HTTPMethod { get, post, put, patch, delete_, head, options };

inline constexpr std::array allHTTPMethods{HTTPMethod::get,   HTTPMethod::post,    HTTPMethod::put,
                                           HTTPMethod::patch,   HTTPMethod::delete_, HTTPMethod::head,
                                           HTTPMethod::options};

// "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS".
std::string_view toString(HTTPMethod method) noexcept;
// Exactly one of the seven tokens, upper case only; anything else gives none.
std::optional<HTTPMethod> httpMethodFromString(std::string_view token) noexcept;

}  // namespace kivo::provider_network

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace kivo::platform::foundation {

// The seven request methods' wire tokens, in the order the method enums declare their cases.
inline constexpr std::array<std::string_view, 7> httpMethodTokens{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

// An enum of the seven request methods, declared in that order: get, post, put, patch, delete_,
// head, options. The network and web-server contracts each have one of their own; both read and
// write their tokens here.
template <class Method>
concept HTTPMethodEnum = std::is_enum_v<Method> && static_cast<std::size_t>(Method::get) == 0 &&
                         static_cast<std::size_t>(Method::post) == 1 && static_cast<std::size_t>(Method::put) == 2 &&
                         static_cast<std::size_t>(Method::patch) == 3 && static_cast<std::size_t>(Method::delete_) == 4 &&
                         static_cast<std::size_t>(Method::head) == 5 && static_cast<std::size_t>(Method::options) == 6;

template <HTTPMethodEnum Method>
inline constexpr std::array<Method, 7> allHTTPMethodCases{Method::get,     Method::post, Method::put,    Method::patch,
                                                          Method::delete_, Method::head, Method::options};

// The method's token; "GET" for a value outside the seven.
template <HTTPMethodEnum Method>
constexpr std::string_view httpMethodToken(Method method) noexcept {
  const auto index = static_cast<std::size_t>(method);
  return index < httpMethodTokens.size() ? httpMethodTokens[index] : httpMethodTokens[0];
}

// Exactly one of the seven tokens, upper case only; anything else gives none.
template <HTTPMethodEnum Method>
constexpr std::optional<Method> httpMethodNamed(std::string_view token) noexcept {
  for (std::size_t index = 0; index < httpMethodTokens.size(); ++index)
    if (httpMethodTokens[index] == token) return static_cast<Method>(index);
  return std::nullopt;
}

}  // namespace kivo::platform::foundation

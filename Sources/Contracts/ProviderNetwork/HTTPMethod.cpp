/*
 * Turns request methods into their upper-case wire tokens and back. The switch has no default
 * case, so a value outside the enum falls past it and reads as "GET"; the reverse lookup works
 * from the list allHTTPMethods.
 */
#include "ProviderNetwork/HTTPMethod.hpp"

#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::provider_network {

std::string_view toString(HTTPMethod method) noexcept {
  switch (method) {
    case HTTPMethod::get:
      return "GET";
    case HTTPMethod::post:
      return "POST";
    case HTTPMethod::put:
      return "PUT";
    case HTTPMethod::patch:
      return "PATCH";
    case HTTPMethod::delete_:
      return "DELETE";
    case HTTPMethod::head:
      return "HEAD";
    case HTTPMethod::options:
      return "OPTIONS";
  }
  return "GET";
}

std::optional<HTTPMethod> httpMethodFromString(std::string_view token) noexcept {
  return platform::foundation::caseNamed(allHTTPMethods, token);
}

}  // namespace kivo::provider_network

#include "ProviderWebServer/HTTPMethod.hpp"

#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::provider_web_server {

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

std::optional<HTTPMethod> httpMethodFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allHTTPMethods, text);
}

std::string_view toString(WebAPIVersion) noexcept { return "v1"; }

std::optional<WebAPIVersion> webAPIVersionFromString(std::string_view text) noexcept {
  if (text == "v1") return WebAPIVersion::v1;
  return std::nullopt;
}

std::string_view pathPrefix(WebAPIVersion) noexcept { return "/api/v1"; }

}  // namespace kivo::provider_web_server

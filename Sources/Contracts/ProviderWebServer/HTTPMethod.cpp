/*
 * Converts the API version to and from its text and path prefix; the version arguments go unread,
 * as v1 is the only case.
 */
#include "ProviderWebServer/HTTPMethod.hpp"

namespace kivo::provider_web_server {

std::string_view toString(WebAPIVersion) noexcept { return "v1"; }

std::optional<WebAPIVersion> webAPIVersionFromString(std::string_view text) noexcept {
  if (text == "v1") return WebAPIVersion::v1;
  return std::nullopt;
}

std::string_view pathPrefix(WebAPIVersion) noexcept { return "/api/v1"; }

}  // namespace kivo::provider_web_server

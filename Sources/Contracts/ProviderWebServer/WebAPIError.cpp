/*
 * Gives each web API error its code text and HTTP status by looking up its kind in one constant
 * table.
 */
#include "ProviderWebServer/WebAPIError.hpp"

#include <array>
#include <cstddef>

namespace kivo::provider_web_server {

namespace {

struct CaseFacts {
  std::string_view code;
  int status;
};

// By the position of the case.
constexpr std::array<CaseFacts, 11> caseFacts{{
    {"bad_request", 400},
    {"unauthorized", 401},
    {"forbidden", 403},
    {"not_found", 404},
    {"method_not_allowed", 405},
    {"conflict", 409},
    {"payload_too_large", 413},
    {"unsupported_media_type", 415},
    {"internal_error", 500},
    {"unavailable", 503},
    {"timeout", 504},
}};

// The kind's numeric value is the index, unchecked, so the table must keep the order of the Kind
// enumerators: notFound is the fourth, index 3, and gives "not_found" with 404.
const CaseFacts& factsOf(WebAPIError::Kind kind) { return caseFacts[static_cast<std::size_t>(kind)]; }

}  // namespace

WebAPIError WebAPIError::badRequest(std::string message, std::optional<std::string> field) {
  return {Kind::badRequest, std::move(message), std::move(field)};
}

// The base class copies the message before message_ takes it by move. A field passed with another
// kind is dropped, which lets equality compare fields without looking at the kind.
WebAPIError::WebAPIError(Kind kind, std::string message, std::optional<std::string> field)
    : std::runtime_error(message),
      kind_(kind),
      message_(std::move(message)),
      field_(kind == Kind::badRequest ? std::move(field) : std::nullopt) {}

std::string_view WebAPIError::code() const noexcept { return factsOf(kind_).code; }

int WebAPIError::httpStatus() const noexcept { return factsOf(kind_).status; }

}  // namespace kivo::provider_web_server

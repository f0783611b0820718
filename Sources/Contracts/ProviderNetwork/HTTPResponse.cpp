/*
 * Returns a copy of the body only after checking all of it, without repairing bad bytes.
 */
#include "ProviderNetwork/HTTPResponse.hpp"

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::provider_network {

std::optional<std::string> HTTPResponse::text() const {
  if (!platform::unicode::isValidUTF8(body)) return std::nullopt;
  return body;
}

}  // namespace kivo::provider_network

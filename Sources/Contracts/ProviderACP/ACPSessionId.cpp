/*
 * Codes a session id as a bare JSON string, so records can place it directly under a key.
 */
#include "ProviderACP/ACPSessionId.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

void to_json(nlohmann::json& json, const ACPSessionId& value) { json = value.rawValue; }

void from_json(const nlohmann::json& json, ACPSessionId& value) {
  value.rawValue = platform::json::decode<std::string>(json);
}

}  // namespace kivo::provider_acp

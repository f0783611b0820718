#include "PluginACP/ACPSessionUpdateParams.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::plugin_acp {

void to_json(nlohmann::json& json, const ACPSessionUpdateParams& value) {
  json = nlohmann::json::object();
  json["sessionId"] = value.sessionId;
  json["update"] = value.update;
}

void from_json(const nlohmann::json& json, ACPSessionUpdateParams& value) {
  value.sessionId = platform::json::require<provider_acp::ACPSessionId>(json, "sessionId");
  value.update = platform::json::require<provider_acp::SessionUpdate>(json, "update");
}

}  // namespace kivo::plugin_acp

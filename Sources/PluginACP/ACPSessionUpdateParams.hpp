#pragma once

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/ACPSessionId.hpp"
#include "ProviderACP/SessionUpdate.hpp"

namespace kivo::plugin_acp {

// The params of a "session/update" notification: {"sessionId": id, "update": update object}.
// Reading requires both keys and ignores others.
struct ACPSessionUpdateParams {
  provider_acp::ACPSessionId sessionId;
  provider_acp::SessionUpdate update;
  friend bool operator==(const ACPSessionUpdateParams&, const ACPSessionUpdateParams&) = default;
};

void to_json(nlohmann::json& json, const ACPSessionUpdateParams& value);
void from_json(const nlohmann::json& json, ACPSessionUpdateParams& value);

}  // namespace kivo::plugin_acp

#pragma once

#include <string>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/ACPSessionId.hpp"
#include "ProviderACP/JSONValue.hpp"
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

// The params of a text chunk update (`agentMessageChunk` or `thoughtMessageChunk` with a text block
// without annotations), made directly: the value JSONValue::encoding gives for the same params,
// without a document in between. Streamed answers send one per token.
provider_acp::JSONValue textChunkParams(const provider_acp::ACPSessionId& sessionId,
                                        provider_acp::SessionUpdate::Kind kind, std::string text);
void from_json(const nlohmann::json& json, ACPSessionUpdateParams& value);

}  // namespace kivo::plugin_acp

/*
 * Converts session update params to and from JSON, and builds the params of text chunks directly
 * as a value tree.
 */
#include "PluginACP/ACPSessionUpdateParams.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::plugin_acp {

void to_json(nlohmann::json& json, const ACPSessionUpdateParams& value) {
  json = nlohmann::json::object();
  json["sessionId"] = value.sessionId;
  json["update"] = value.update;
}

// Must stay in step with how SessionUpdate encodes a text chunk, or streamed chunks would differ
// from params encoded through the struct.
provider_acp::JSONValue textChunkParams(const provider_acp::ACPSessionId& sessionId,
                                        provider_acp::SessionUpdate::Kind kind, std::string text) {
  using provider_acp::JSONValue;
  JSONValue content =
      JSONValue::object({{"text", JSONValue::string(std::move(text))}, {"type", JSONValue::string("text")}});
  JSONValue update = JSONValue::object(
      {{"content", std::move(content)}, {"sessionUpdate", JSONValue::string(std::string(toString(kind)))}});
  return JSONValue::object({{"sessionId", JSONValue::string(sessionId.rawValue)}, {"update", std::move(update)}});
}

void from_json(const nlohmann::json& json, ACPSessionUpdateParams& value) {
  // The id is assigned before the update is read, so a failure on the second key leaves `value`
  // half filled.
  value.sessionId = platform::json::require<provider_acp::ACPSessionId>(json, "sessionId");
  value.update = platform::json::require<provider_acp::SessionUpdate>(json, "update");
}

}  // namespace kivo::plugin_acp

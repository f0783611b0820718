/*
 * Converts the session methods' params and results to and from JSON, one writer and one reader per
 * record. Writers replace whatever the target held with a new object, then add required keys by
 * assignment and optional ones through setOptional. Readers mirror this with require and
 * getOptional, so a key must be treated the same way on both sides for a record to survive a round
 * trip. Lists and nested records are handled by their element types' own converters.
 */
#include "ProviderACP/ACPSessionRecords.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

using wire::getOptional;
using wire::Json;
using wire::require;
using wire::setOptional;

void to_json(Json& json, const ACPSessionMode& value) {
  json = Json::object();
  json["id"] = value.id;
  json["name"] = value.name;
  setOptional(json, "description", value.description);
}

// Fields are assigned as they are read, so if "name" fails, id has already been overwritten; the
// record is usable only after the whole call succeeds.
void from_json(const Json& json, ACPSessionMode& value) {
  value.id = require<std::string>(json, "id");
  value.name = require<std::string>(json, "name");
  value.description = getOptional<std::string>(json, "description");
}

void to_json(Json& json, const ACPSessionModeState& value) {
  json = Json::object();
  json["currentModeId"] = value.currentModeId;
  json["availableModes"] = value.availableModes;
}

// The current mode is not looked up in the list: a currentModeId that matches no entry, or an
// empty list, still reads successfully.
void from_json(const Json& json, ACPSessionModeState& value) {
  value.currentModeId = require<std::string>(json, "currentModeId");
  value.availableModes = require<std::vector<ACPSessionMode>>(json, "availableModes");
}

void to_json(Json& json, const ACPSessionNewParams& value) {
  json = Json::object();
  json["cwd"] = value.cwd;
  setOptional(json, "mcpServers", value.mcpServers);
}

void from_json(const Json& json, ACPSessionNewParams& value) {
  value.cwd = require<std::string>(json, "cwd");
  value.mcpServers = getOptional<std::vector<ACPMCPServer>>(json, "mcpServers");
}

void to_json(Json& json, const ACPSessionNewResult& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
  // A session without modes gives just {"sessionId":"..."}, with no "modes" key at all.
  setOptional(json, "modes", value.modes);
}

void from_json(const Json& json, ACPSessionNewResult& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
  value.modes = getOptional<ACPSessionModeState>(json, "modes");
}

void to_json(Json& json, const ACPPromptParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
  json["prompt"] = value.prompt;
}

void from_json(const Json& json, ACPPromptParams& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
  // An empty array passes as a prompt with no blocks; a single malformed block fails the whole
  // record.
  value.prompt = require<std::vector<ContentBlock>>(json, "prompt");
}

void to_json(Json& json, const ACPPromptResult& value) {
  json = Json::object();
  json["stopReason"] = value.stopReason;
}

void from_json(const Json& json, ACPPromptResult& value) { value.stopReason = require<StopReason>(json, "stopReason"); }

void to_json(Json& json, const ACPCancelParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
}

void from_json(const Json& json, ACPCancelParams& value) { value.sessionId = require<ACPSessionId>(json, "sessionId"); }

void to_json(Json& json, const ACPSessionLoadParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
  json["cwd"] = value.cwd;
  setOptional(json, "mcpServers", value.mcpServers);
}

// Nothing checks cwd beyond its being a string, so an empty or relative path reaches the caller as
// it was sent.
void from_json(const Json& json, ACPSessionLoadParams& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
  value.cwd = require<std::string>(json, "cwd");
  value.mcpServers = getOptional<std::vector<ACPMCPServer>>(json, "mcpServers");
}

void to_json(Json& json, const ACPSessionCloseParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
}

void from_json(const Json& json, ACPSessionCloseParams& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
}

void to_json(Json& json, const ACPSetModeParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
  json["modeId"] = value.modeId;
}

// Only the shape is read here; whether modeId names a mode the session offers is left to the
// caller.
void from_json(const Json& json, ACPSetModeParams& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
  value.modeId = require<std::string>(json, "modeId");
}

}  // namespace kivo::provider_acp

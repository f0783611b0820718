/*
 * Codes the initialize handshake, from small capability records up to the params and result that
 * contain them. A nested record is reached through nlohmann's lookup of to_json and from_json, so
 * its own pair of functions runs when the parent is coded. Flags are read with getOptional and
 * data-less capabilities with presence, and the two accept different JSON. Failures travel as
 * exceptions, so a record whose read threw may be partly filled.
 */
#include "ProviderACP/ACPInitialize.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

namespace {

using wire::getOptional;
using wire::Json;
using wire::require;
using wire::setOptional;

// A data-less capability: present for any value but null, whatever its JSON type.
template <class Capability>
std::optional<Capability> presence(const Json& json, std::string_view key) {
  // The JSON value itself is never examined: {"logout": {}}, {"logout": true} and even {"logout":
  // false} all give a set optional, while a missing key or null gives none. The capability is
  // built here directly, so its from_json does not run and no value type can fail.
  return wire::hasValue(json, key) ? std::optional<Capability>(Capability{}) : std::nullopt;
}

}  // namespace

void to_json(Json& json, const ACPImplementationInfo& value) {
  json = Json::object();
  json["name"] = value.name;
  setOptional(json, "title", value.title);
  setOptional(json, "version", value.version);
}

void from_json(const Json& json, ACPImplementationInfo& value) {
  value.name = require<std::string>(json, "name");
  value.title = getOptional<std::string>(json, "title");
  value.version = getOptional<std::string>(json, "version");
}

void to_json(Json& json, const ACPFSClientCapabilities& value) {
  json = Json::object();
  // Unset and false stay distinct on the wire: readTextFile false with writeTextFile unset gives
  // {"readTextFile":false}.
  setOptional(json, "readTextFile", value.readTextFile);
  setOptional(json, "writeTextFile", value.writeTextFile);
}

void from_json(const Json& json, ACPFSClientCapabilities& value) {
  value.readTextFile = getOptional<bool>(json, "readTextFile");
  value.writeTextFile = getOptional<bool>(json, "writeTextFile");
}

void to_json(Json& json, const ACPClientCapabilities& value) {
  json = Json::object();
  // The optional decides, not its contents: an fs record that is set but has no flags is written
  // as "fs":{} and reads back as set.
  setOptional(json, "fs", value.fs);
  setOptional(json, "terminal", value.terminal);
}

void from_json(const Json& json, ACPClientCapabilities& value) {
  value.fs = getOptional<ACPFSClientCapabilities>(json, "fs");
  value.terminal = getOptional<bool>(json, "terminal");
}

void to_json(Json& json, const ACPPromptCapabilities& value) {
  json = Json::object();
  setOptional(json, "image", value.image);
  setOptional(json, "audio", value.audio);
  setOptional(json, "embeddedContext", value.embeddedContext);
}

void from_json(const Json& json, ACPPromptCapabilities& value) {
  value.image = getOptional<bool>(json, "image");
  value.audio = getOptional<bool>(json, "audio");
  value.embeddedContext = getOptional<bool>(json, "embeddedContext");
}

void to_json(Json& json, const ACPMCPCapabilities& value) {
  json = Json::object();
  setOptional(json, "http", value.http);
  setOptional(json, "sse", value.sse);
}

void from_json(const Json& json, ACPMCPCapabilities& value) {
  value.http = getOptional<bool>(json, "http");
  value.sse = getOptional<bool>(json, "sse");
}

// The value has to be an empty object and not null, because presence would read a null back as
// absent.
void to_json(Json& json, const ACPLogoutCapabilities&) { json = Json::object(); }
// Leaves the record as it is, whatever the JSON, since there is no state to fill.
void from_json(const Json&, ACPLogoutCapabilities&) {}
void to_json(Json& json, const ACPEmptyCapability&) { json = Json::object(); }
void from_json(const Json&, ACPEmptyCapability&) {}

void to_json(Json& json, const ACPAuthCapabilities& value) {
  json = Json::object();
  setOptional(json, "logout", value.logout);
}

void from_json(const Json& json, ACPAuthCapabilities& value) {
  // Uses presence where the flags use getOptional, so an agent may send any non-null value here
  // without failing the record.
  value.logout = presence<ACPLogoutCapabilities>(json, "logout");
}

void to_json(Json& json, const ACPSessionCapabilities& value) {
  json = Json::object();
  setOptional(json, "resume", value.resume);
  setOptional(json, "close", value.close);
}

void from_json(const Json& json, ACPSessionCapabilities& value) {
  // For example {"resume":{},"close":null} sets resume and leaves close unset.
  value.resume = presence<ACPEmptyCapability>(json, "resume");
  value.close = presence<ACPEmptyCapability>(json, "close");
}

void to_json(Json& json, const ACPAgentCapabilities& value) {
  json = Json::object();
  setOptional(json, "loadSession", value.loadSession);
  setOptional(json, "promptCapabilities", value.promptCapabilities);
  setOptional(json, "mcpCapabilities", value.mcpCapabilities);
  setOptional(json, "auth", value.auth);
  setOptional(json, "sessionCapabilities", value.sessionCapabilities);
}

void from_json(const Json& json, ACPAgentCapabilities& value) {
  // A plain flag, unlike resume and close: an object here fails the read instead of counting as
  // present.
  value.loadSession = getOptional<bool>(json, "loadSession");
  value.promptCapabilities = getOptional<ACPPromptCapabilities>(json, "promptCapabilities");
  value.mcpCapabilities = getOptional<ACPMCPCapabilities>(json, "mcpCapabilities");
  value.auth = getOptional<ACPAuthCapabilities>(json, "auth");
  value.sessionCapabilities = getOptional<ACPSessionCapabilities>(json, "sessionCapabilities");
}

void to_json(Json& json, const ACPAuthMethod& value) {
  json = Json::object();
  // Both are written even when empty, because the reader requires the keys; only description may
  // be left out.
  json["id"] = value.id;
  json["name"] = value.name;
  setOptional(json, "description", value.description);
}

void from_json(const Json& json, ACPAuthMethod& value) {
  value.id = require<std::string>(json, "id");
  value.name = require<std::string>(json, "name");
  value.description = getOptional<std::string>(json, "description");
}

void to_json(Json& json, const ACPInitializeParams& value) {
  json = Json::object();
  json["protocolVersion"] = value.protocolVersion;
  // Assigned directly and not through setOptional, so a client without capabilities still sends
  // "clientCapabilities":{}.
  json["clientCapabilities"] = value.clientCapabilities;
  setOptional(json, "clientInfo", value.clientInfo);
}

void from_json(const Json& json, ACPInitializeParams& value) {
  value.protocolVersion = require<std::int64_t>(json, "protocolVersion");
  // A client that leaves its capabilities out (or sends null) offers none of them.
  value.clientCapabilities =
      getOptional<ACPClientCapabilities>(json, "clientCapabilities").value_or(ACPClientCapabilities{});
  value.clientInfo = getOptional<ACPImplementationInfo>(json, "clientInfo");
}

void to_json(Json& json, const ACPInitializeResult& value) {
  json = Json::object();
  json["protocolVersion"] = value.protocolVersion;
  json["agentCapabilities"] = value.agentCapabilities;
  setOptional(json, "agentInfo", value.agentInfo);
  setOptional(json, "authMethods", value.authMethods);
}

void from_json(const Json& json, ACPInitializeResult& value) {
  value.protocolVersion = require<std::int64_t>(json, "protocolVersion");
  // There is no fallback here, unlike the client's side of the handshake: a result without this
  // key throws. An empty object is enough, and reads as an agent with every capability absent.
  value.agentCapabilities = require<ACPAgentCapabilities>(json, "agentCapabilities");
  value.agentInfo = getOptional<ACPImplementationInfo>(json, "agentInfo");
  // The list is read as a whole, so one entry without an id or name fails the entire result; it is
  // not skipped.
  value.authMethods = getOptional<std::vector<ACPAuthMethod>>(json, "authMethods");
}

}  // namespace kivo::provider_acp

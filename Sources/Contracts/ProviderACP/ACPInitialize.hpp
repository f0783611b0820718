#pragma once

// The records of the "initialize" handshake: what the client offers, what the agent offers, and
// which programs are speaking.
//
// Coding: each field under its own name; a "flag" is an optional Boolean with three states
// (absent, false, true) and only a JSON Boolean reads as one. Optional fields are written only when
// present and read as absent when missing or null; required fields (`name`, both
// `protocolVersion`s, `agentCapabilities`) fail the whole record when missing, null or of another
// JSON type, and so does any failure in a nested record. The params' `clientCapabilities` is always
// written; missing or null it reads as the record with every capability absent, of another JSON
// type it fails. Unknown keys are ignored at every level.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_acp {

// Which program is speaking.
struct ACPImplementationInfo {
  std::string name;
  std::optional<std::string> title{};
  std::optional<std::string> version{};
  friend bool operator==(const ACPImplementationInfo&, const ACPImplementationInfo&) = default;
};

// The client answers "fs/read_text_file" / "fs/write_text_file".
struct ACPFSClientCapabilities {
  std::optional<bool> readTextFile{};
  std::optional<bool> writeTextFile{};
  friend bool operator==(const ACPFSClientCapabilities&, const ACPFSClientCapabilities&) = default;
};

struct ACPClientCapabilities {
  std::optional<ACPFSClientCapabilities> fs{};
  std::optional<bool> terminal{};
  friend bool operator==(const ACPClientCapabilities&, const ACPClientCapabilities&) = default;
};

// The prompt content the agent accepts besides text.
struct ACPPromptCapabilities {
  std::optional<bool> image{};
  std::optional<bool> audio{};
  std::optional<bool> embeddedContext{};
  friend bool operator==(const ACPPromptCapabilities&, const ACPPromptCapabilities&) = default;
};

// The MCP server transports the agent accepts besides stdio.
struct ACPMCPCapabilities {
  std::optional<bool> http{};
  std::optional<bool> sse{};
  friend bool operator==(const ACPMCPCapabilities&, const ACPMCPCapabilities&) = default;
};

// Capabilities that carry no data: only the presence of the field that holds one counts. Written
// as an empty object; under its key any value but null reads as present.
struct ACPLogoutCapabilities {
  friend bool operator==(const ACPLogoutCapabilities&, const ACPLogoutCapabilities&) = default;
};
struct ACPEmptyCapability {
  friend bool operator==(const ACPEmptyCapability&, const ACPEmptyCapability&) = default;
};

struct ACPAuthCapabilities {
  std::optional<ACPLogoutCapabilities> logout{};
  friend bool operator==(const ACPAuthCapabilities&, const ACPAuthCapabilities&) = default;
};

struct ACPSessionCapabilities {
  std::optional<ACPEmptyCapability> resume{};
  std::optional<ACPEmptyCapability> close{};
  friend bool operator==(const ACPSessionCapabilities&, const ACPSessionCapabilities&) = default;
};

struct ACPAgentCapabilities {
  std::optional<bool> loadSession{};
  std::optional<ACPPromptCapabilities> promptCapabilities{};
  std::optional<ACPMCPCapabilities> mcpCapabilities{};
  std::optional<ACPAuthCapabilities> auth{};
  std::optional<ACPSessionCapabilities> sessionCapabilities{};
  friend bool operator==(const ACPAgentCapabilities&, const ACPAgentCapabilities&) = default;
};

// One authentication method the agent offers. The protocol describes each as an object with an
// id, a display name and an optional description (not as a bare string).
struct ACPAuthMethod {
  std::string id;
  std::string name;
  std::optional<std::string> description{};
  friend bool operator==(const ACPAuthMethod&, const ACPAuthMethod&) = default;
};

struct ACPInitializeParams {
  std::int64_t protocolVersion = 0;
  ACPClientCapabilities clientCapabilities{};
  std::optional<ACPImplementationInfo> clientInfo{};
  friend bool operator==(const ACPInitializeParams&, const ACPInitializeParams&) = default;
};

struct ACPInitializeResult {
  std::int64_t protocolVersion = 0;
  ACPAgentCapabilities agentCapabilities{};
  std::optional<ACPImplementationInfo> agentInfo{};
  // Absent and empty are different values; an empty list is written as [].
  std::optional<std::vector<ACPAuthMethod>> authMethods{};
  friend bool operator==(const ACPInitializeResult&, const ACPInitializeResult&) = default;
};

void to_json(nlohmann::json& json, const ACPImplementationInfo& value);
void from_json(const nlohmann::json& json, ACPImplementationInfo& value);
void to_json(nlohmann::json& json, const ACPFSClientCapabilities& value);
void from_json(const nlohmann::json& json, ACPFSClientCapabilities& value);
void to_json(nlohmann::json& json, const ACPClientCapabilities& value);
void from_json(const nlohmann::json& json, ACPClientCapabilities& value);
void to_json(nlohmann::json& json, const ACPPromptCapabilities& value);
void from_json(const nlohmann::json& json, ACPPromptCapabilities& value);
void to_json(nlohmann::json& json, const ACPMCPCapabilities& value);
void from_json(const nlohmann::json& json, ACPMCPCapabilities& value);
void to_json(nlohmann::json& json, const ACPLogoutCapabilities& value);
void from_json(const nlohmann::json& json, ACPLogoutCapabilities& value);
void to_json(nlohmann::json& json, const ACPEmptyCapability& value);
void from_json(const nlohmann::json& json, ACPEmptyCapability& value);
void to_json(nlohmann::json& json, const ACPAuthCapabilities& value);
void from_json(const nlohmann::json& json, ACPAuthCapabilities& value);
void to_json(nlohmann::json& json, const ACPSessionCapabilities& value);
void from_json(const nlohmann::json& json, ACPSessionCapabilities& value);
void to_json(nlohmann::json& json, const ACPAgentCapabilities& value);
void from_json(const nlohmann::json& json, ACPAgentCapabilities& value);
void to_json(nlohmann::json& json, const ACPAuthMethod& value);
void from_json(const nlohmann::json& json, ACPAuthMethod& value);
void to_json(nlohmann::json& json, const ACPInitializeParams& value);
void from_json(const nlohmann::json& json, ACPInitializeParams& value);
void to_json(nlohmann::json& json, const ACPInitializeResult& value);
void from_json(const nlohmann::json& json, ACPInitializeResult& value);

}  // namespace kivo::provider_acp

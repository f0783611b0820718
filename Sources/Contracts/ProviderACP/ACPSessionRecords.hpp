#pragma once

// The params and results of the session methods, and the session-mode records.
//
// Coding: keys are the field names; required fields fail the record when missing, null or of
// another JSON type, and so does any failing nested record or list element. Optional fields are
// written only when present and read as absent when missing or null; an optional list is a state
// of its own (absent `mcpServers` differs from an empty list, written as []).

#include <optional>
#include <string>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/ACPMCPServer.hpp"
#include "ProviderACP/ACPSessionId.hpp"
#include "ProviderACP/ContentBlock.hpp"
#include "ProviderACP/StopReason.hpp"

namespace kivo::provider_acp {

struct ACPSessionMode {
  std::string id;
  std::string name;
  std::optional<std::string> description{};
  friend bool operator==(const ACPSessionMode&, const ACPSessionMode&) = default;
};

struct ACPSessionModeState {
  std::string currentModeId;
  std::vector<ACPSessionMode> availableModes{};
  friend bool operator==(const ACPSessionModeState&, const ACPSessionModeState&) = default;
};

struct ACPSessionNewParams {
  std::string cwd;
  std::optional<std::vector<ACPMCPServer>> mcpServers{};
  friend bool operator==(const ACPSessionNewParams&, const ACPSessionNewParams&) = default;
};

struct ACPSessionNewResult {
  ACPSessionId sessionId;
  std::optional<ACPSessionModeState> modes{};
  friend bool operator==(const ACPSessionNewResult&, const ACPSessionNewResult&) = default;
};

struct ACPPromptParams {
  ACPSessionId sessionId;
  std::vector<ContentBlock> prompt{};
  friend bool operator==(const ACPPromptParams&, const ACPPromptParams&) = default;
};

struct ACPPromptResult {
  StopReason stopReason = StopReason::endTurn;
  friend bool operator==(const ACPPromptResult&, const ACPPromptResult&) = default;
};

struct ACPCancelParams {
  ACPSessionId sessionId;
  friend bool operator==(const ACPCancelParams&, const ACPCancelParams&) = default;
};

struct ACPSessionLoadParams {
  ACPSessionId sessionId;
  std::string cwd;
  std::optional<std::vector<ACPMCPServer>> mcpServers{};
  friend bool operator==(const ACPSessionLoadParams&, const ACPSessionLoadParams&) = default;
};

struct ACPSessionCloseParams {
  ACPSessionId sessionId;
  friend bool operator==(const ACPSessionCloseParams&, const ACPSessionCloseParams&) = default;
};

struct ACPSetModeParams {
  ACPSessionId sessionId;
  std::string modeId;
  friend bool operator==(const ACPSetModeParams&, const ACPSetModeParams&) = default;
};

void to_json(nlohmann::json& json, const ACPSessionMode& value);
void from_json(const nlohmann::json& json, ACPSessionMode& value);
void to_json(nlohmann::json& json, const ACPSessionModeState& value);
void from_json(const nlohmann::json& json, ACPSessionModeState& value);
void to_json(nlohmann::json& json, const ACPSessionNewParams& value);
void from_json(const nlohmann::json& json, ACPSessionNewParams& value);
void to_json(nlohmann::json& json, const ACPSessionNewResult& value);
void from_json(const nlohmann::json& json, ACPSessionNewResult& value);
void to_json(nlohmann::json& json, const ACPPromptParams& value);
void from_json(const nlohmann::json& json, ACPPromptParams& value);
void to_json(nlohmann::json& json, const ACPPromptResult& value);
void from_json(const nlohmann::json& json, ACPPromptResult& value);
void to_json(nlohmann::json& json, const ACPCancelParams& value);
void from_json(const nlohmann::json& json, ACPCancelParams& value);
void to_json(nlohmann::json& json, const ACPSessionLoadParams& value);
void from_json(const nlohmann::json& json, ACPSessionLoadParams& value);
void to_json(nlohmann::json& json, const ACPSessionCloseParams& value);
void from_json(const nlohmann::json& json, ACPSessionCloseParams& value);
void to_json(nlohmann::json& json, const ACPSetModeParams& value);
void from_json(const nlohmann::json& json, ACPSetModeParams& value);

}  // namespace kivo::provider_acp

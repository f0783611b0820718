#pragma once

#include <optional>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_agent_loop {

// The state of a conversation's loop: idle (no turn has run), running (calling the model or
// running tools), suspended (waiting for the user), or how the last turn ended (completed, failed,
// cancelled), kept until the next turn starts.
enum class AgentLoopState { idle, running, suspended, completed, failed, cancelled };

// The raw text is the case name; fromString matches exactly.
std::string_view toString(AgentLoopState state) noexcept;
std::optional<AgentLoopState> agentLoopStateFromString(std::string_view text) noexcept;

// JSON: the raw text; any other text fails to read.
void to_json(nlohmann::json& value, const AgentLoopState& state);
void from_json(const nlohmann::json& value, AgentLoopState& state);

}  // namespace kivo::provider_agent_loop

/*
 * Converts loop states to and from text through one table, so both directions and the JSON
 * functions built on them agree.
 */
#include "ProviderAgentLoop/AgentLoopState.hpp"

#include <array>
#include <string>
#include <utility>

#include "Platform/Json/Json.hpp"

namespace kivo::provider_agent_loop {

namespace {

// A new state needs a row here and a larger array size; without a row its text becomes "idle" and
// would read back as idle.
constexpr std::array<std::pair<AgentLoopState, std::string_view>, 6> stateTexts{{
    {AgentLoopState::idle, "idle"},
    {AgentLoopState::running, "running"},
    {AgentLoopState::suspended, "suspended"},
    {AgentLoopState::completed, "completed"},
    {AgentLoopState::failed, "failed"},
    {AgentLoopState::cancelled, "cancelled"},
}};

}  // namespace

std::string_view toString(AgentLoopState state) noexcept {
  for (const auto& [candidate, text] : stateTexts) {
    if (candidate == state) return text;
  }
  return "idle";
}

std::optional<AgentLoopState> agentLoopStateFromString(std::string_view text) noexcept {
  for (const auto& [state, candidate] : stateTexts) {
    if (candidate == text) return state;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& value, const AgentLoopState& state) { value = std::string(toString(state)); }

void from_json(const nlohmann::json& value, AgentLoopState& state) {
  // Decoding to a string comes first, so the check below only has to judge which text it is.
  auto text = platform::json::decode<std::string>(value);
  auto parsed = agentLoopStateFromString(text);
  if (!parsed) {
    throw platform::json::JsonError(platform::json::JsonError::Kind::invalidValue,
                                    "unknown agent loop state \"" + text + "\"");
  }
  // Assigned only once the text is recognised, so an unknown one leaves the target unchanged.
  state = *parsed;
}

}  // namespace kivo::provider_agent_loop

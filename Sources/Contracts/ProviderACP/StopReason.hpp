/*
 * Declares the stop reasons with their text and JSON conversions, plus the list that the text
 * lookup searches.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_acp {

// Why a prompt turn ended: the answer to "session/prompt".
enum class StopReason { endTurn, maxTokens, maxTurnRequests, refusal, cancelled };

// A new reason must be added here too, with the size raised, or stopReasonFromString will not find
// it.
inline constexpr std::array<StopReason, 5> allStopReasons{StopReason::endTurn, StopReason::maxTokens,
                                                          StopReason::maxTurnRequests, StopReason::refusal,
                                                          StopReason::cancelled};

// "end_turn", "max_tokens", "max_turn_requests", "refusal", "cancelled".
std::string_view toString(StopReason reason) noexcept;
// Empty when the text names none of the reasons.
std::optional<StopReason> stopReasonFromString(std::string_view text) noexcept;

void to_json(nlohmann::json& json, const StopReason& value);
void from_json(const nlohmann::json& json, StopReason& value);

}  // namespace kivo::provider_acp

#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_conversation {

// How much reasoning a conversation asks of the model.
enum class ReasoningEffort { low, medium, high, xhigh, max };

inline constexpr std::array<ReasoningEffort, 5> allReasoningEfforts = {
    ReasoningEffort::low, ReasoningEffort::medium, ReasoningEffort::high, ReasoningEffort::xhigh, ReasoningEffort::max};
// The same cases in the same order, under the second name some callers use.
inline constexpr std::array<ReasoningEffort, 5> orderedReasoningEfforts = allReasoningEfforts;
inline constexpr ReasoningEffort defaultReasoningEffort = ReasoningEffort::high;

// The raw value, also the stored form and the identity: the case name.
std::string_view toString(ReasoningEffort effort) noexcept;
// Lenient: the text is lower-cased (not trimmed) and must then be a raw value.
std::optional<ReasoningEffort> reasoningEffortFromString(std::string_view text);

// "LOW", "MED", "HIGH", "XHIGH", "MAX" (also called the short label).
std::string_view levelCode(ReasoningEffort effort) noexcept;
std::string_view shortLabel(ReasoningEffort effort) noexcept;
// "gauge.low", "gauge.with.needle", "gauge.medium" (for high), "gauge.high" (for xhigh),
// "flame.fill" (also called the symbol name).
std::string_view iconName(ReasoningEffort effort) noexcept;
std::string_view symbolName(ReasoningEffort effort) noexcept;

// JSON: the raw value; reading parses leniently and fails (invalidValue) on an unknown token.
void to_json(nlohmann::json& value, ReasoningEffort effort);
void to_json(nlohmann::ordered_json& value, ReasoningEffort effort);
void from_json(const nlohmann::json& value, ReasoningEffort& effort);
void from_json(const nlohmann::ordered_json& value, ReasoningEffort& effort);

}  // namespace kivo::provider_conversation

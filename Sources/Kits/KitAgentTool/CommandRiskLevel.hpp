#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// How dangerous one tool call is. Every tool states it per call; the runtime decides from it
// whether the user has to be asked. Levels compare for equality only (no order).
enum class CommandRiskLevel { safe, low, medium, high };

inline constexpr std::array<CommandRiskLevel, 4> allCommandRiskLevels{CommandRiskLevel::safe, CommandRiskLevel::low,
                                                                      CommandRiskLevel::medium, CommandRiskLevel::high};

// "safe", "low", "medium", "high"; fromString gives none for any other text.
std::string_view toString(CommandRiskLevel level) noexcept;
std::optional<CommandRiskLevel> commandRiskLevelFromString(std::string_view text) noexcept;

// The label the user sees ("安全", "低风险", "中风险", "高风险").
std::string_view displayName(CommandRiskLevel level) noexcept;
// One sentence telling what the level means; none for `safe`.
std::optional<std::string_view> explanation(CommandRiskLevel level) noexcept;
inline constexpr bool isHigh(CommandRiskLevel level) noexcept { return level == CommandRiskLevel::high; }

// JSON form: the level's text; reading a text that names no level fails with JsonError.
void to_json(nlohmann::json& value, const CommandRiskLevel& level);
void to_json(nlohmann::ordered_json& value, const CommandRiskLevel& level);
void from_json(const nlohmann::json& value, CommandRiskLevel& level);
void from_json(const nlohmann::ordered_json& value, CommandRiskLevel& level);

}  // namespace kivo::kit_agent_tool

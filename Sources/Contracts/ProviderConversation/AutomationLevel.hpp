#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_conversation {

// What the agent may do in a conversation: only converse (`chat`), run tools with confirmation of
// the risky ones (`build`), or run tools on its own (`autonomous`).
enum class AutomationLevel { chat, build, autonomous };

inline constexpr std::array<AutomationLevel, 3> allAutomationLevels = {AutomationLevel::chat, AutomationLevel::build,
                                                                       AutomationLevel::autonomous};

// The raw value, also the stored form and the identity: "a1", "a2", "a3".
std::string_view toString(AutomationLevel level) noexcept;
// Lenient: the text is lower-cased (not trimmed) and may be the raw value or the case name.
std::optional<AutomationLevel> automationLevelFromString(std::string_view text);

std::string levelCode(AutomationLevel level);  // the raw value upper-cased
std::string_view displayName(AutomationLevel level) noexcept;
std::string_view iconName(AutomationLevel level) noexcept;
std::string_view description(AutomationLevel level) noexcept;
bool allowsTools(AutomationLevel level) noexcept;  // false only for chat

// JSON: the raw value; reading parses leniently and fails (invalidValue) on an unknown token.
void to_json(nlohmann::json& value, AutomationLevel level);
void to_json(nlohmann::ordered_json& value, AutomationLevel level);
void from_json(const nlohmann::json& value, AutomationLevel& level);
void from_json(const nlohmann::ordered_json& value, AutomationLevel& level);

}  // namespace kivo::provider_conversation

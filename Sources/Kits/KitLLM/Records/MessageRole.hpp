#pragma once

#include <optional>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// The role of a message in a model exchange. Distinct from the persisted message role of the
// conversation model, which has no `unknown`; conversion goes by raw value, and a role without a
// counterpart becomes `unknown`.
enum class MessageRole { system, user, assistant, tool, status, error, unknown };

// Raw values are the case names; reading matches them exactly.
std::string_view toString(MessageRole role) noexcept;
std::optional<MessageRole> messageRoleFromString(std::string_view rawValue) noexcept;

// JSON: the raw value; any other text fails with JsonError (invalidValue).
void to_json(nlohmann::json& value, MessageRole role);
void to_json(nlohmann::ordered_json& value, MessageRole role);
void from_json(const nlohmann::json& value, MessageRole& role);
void from_json(const nlohmann::ordered_json& value, MessageRole& role);

}  // namespace kivo::kit_llm

#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_message {

// Who a stored message comes from. Not the model-facing role of the LLM kit (which has a further
// case): the two convert by raw value.
//
// - system: rows the system inserts (timeline rows, history summaries)
// - user: the user's prompt, and notices addressed to the model on the user's side
// - assistant: the model's answer
// - tool: the result of one tool call
// - error: a failure shown in the conversation
// - status: a transient status row, which the persistent store refuses to keep
enum class MessageRole { system, user, assistant, tool, error, status };

inline constexpr std::array<MessageRole, 6> allMessageRoles = {MessageRole::system,    MessageRole::user,
                                                               MessageRole::assistant, MessageRole::tool,
                                                               MessageRole::error,     MessageRole::status};

// Raw values are the case names; reading compares exactly (case and blanks count).
std::string_view toString(MessageRole role) noexcept;
std::optional<MessageRole> messageRoleFromString(std::string_view rawValue) noexcept;

// JSON: the raw value; any other text fails with JsonError (invalidValue).
void to_json(nlohmann::json& value, MessageRole role);
void to_json(nlohmann::ordered_json& value, MessageRole role);
void from_json(const nlohmann::json& value, MessageRole& role);
void from_json(const nlohmann::ordered_json& value, MessageRole& role);

}  // namespace kivo::provider_message

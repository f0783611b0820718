#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_conversation {

// The language a conversation answers in.
enum class ConversationLanguage { chinese, english };

inline constexpr std::array<ConversationLanguage, 2> allConversationLanguages = {ConversationLanguage::chinese,
                                                                                 ConversationLanguage::english};

// The raw value, also the stored form and the identity: "zh", "en".
std::string_view toString(ConversationLanguage language) noexcept;
// Lenient: the text is lower-cased (not trimmed) and may be "zh", "chinese", "cn", "en" or
// "english".
std::optional<ConversationLanguage> conversationLanguageFromString(std::string_view text);

std::string_view shortCode(ConversationLanguage language) noexcept;    // "中", "EN"
std::string_view displayName(ConversationLanguage language) noexcept;  // "中文", "English"
std::string_view iconName(ConversationLanguage language) noexcept;

// JSON: the raw value; reading parses leniently and fails (invalidValue) on an unknown token.
void to_json(nlohmann::json& value, ConversationLanguage language);
void to_json(nlohmann::ordered_json& value, ConversationLanguage language);
void from_json(const nlohmann::json& value, ConversationLanguage& language);
void from_json(const nlohmann::ordered_json& value, ConversationLanguage& language);

}  // namespace kivo::provider_conversation

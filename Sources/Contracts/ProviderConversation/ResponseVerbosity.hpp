#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_conversation {

// The answer style of a conversation; message renderers receive it when they draw a message.
enum class ResponseVerbosity { brief, standard, detailed, dovuv, chatGPT, standardNoHeader };

inline constexpr std::array<ResponseVerbosity, 6> allResponseVerbosities = {
    ResponseVerbosity::brief, ResponseVerbosity::standard, ResponseVerbosity::detailed,
    ResponseVerbosity::dovuv, ResponseVerbosity::chatGPT,  ResponseVerbosity::standardNoHeader};
// The same cases in the same order, under the second name some callers use.
inline constexpr std::array<ResponseVerbosity, 6> orderedResponseVerbosities = allResponseVerbosities;
inline constexpr ResponseVerbosity defaultResponseVerbosity = ResponseVerbosity::standard;

// The raw value, also the identity and the code, and the only form ever written: "v1" to "v6".
std::string_view toString(ResponseVerbosity verbosity) noexcept;
std::string_view code(ResponseVerbosity verbosity) noexcept;
// Lenient: the text is lower-cased (not trimmed) and may be the raw value or one of the words
// "brief"; "standard", "normal"; "detailed"; "dovuv"; "chatgpt"; "noheader", "standard-no-header".
std::optional<ResponseVerbosity> responseVerbosityFromString(std::string_view text);

// The raw value upper-cased ("V1"...), also called the badge.
std::string levelCode(ResponseVerbosity verbosity);
std::string badge(ResponseVerbosity verbosity);
// "checkmark.circle", "text.justify.left", "doc.richtext", "bubble.left.and.bubble.right",
// "message", "doc.plaintext" (also called the symbol name).
std::string_view iconName(ResponseVerbosity verbosity) noexcept;
std::string_view symbolName(ResponseVerbosity verbosity) noexcept;

// JSON: the raw value; reading parses leniently and fails (invalidValue) on an unknown token.
void to_json(nlohmann::json& value, ResponseVerbosity verbosity);
void to_json(nlohmann::ordered_json& value, ResponseVerbosity verbosity);
void from_json(const nlohmann::json& value, ResponseVerbosity& verbosity);
void from_json(const nlohmann::ordered_json& value, ResponseVerbosity& verbosity);

}  // namespace kivo::provider_conversation

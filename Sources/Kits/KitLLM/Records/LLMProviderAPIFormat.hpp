#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kivo::kit_llm {

// The wire format a provider speaks: chat completions, messages, responses.
enum class LLMProviderAPIFormat { openAI, anthropic, responses };

inline constexpr std::array<LLMProviderAPIFormat, 3> allLLMProviderAPIFormats = {
    LLMProviderAPIFormat::openAI, LLMProviderAPIFormat::anthropic, LLMProviderAPIFormat::responses};

// The raw values "openAI", "anthropic", "responses"; reading matches them exactly.
std::string_view toString(LLMProviderAPIFormat format) noexcept;
std::optional<LLMProviderAPIFormat> llmProviderAPIFormatFromString(std::string_view rawValue) noexcept;

}  // namespace kivo::kit_llm

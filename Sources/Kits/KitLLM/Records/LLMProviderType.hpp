#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kivo::kit_llm {

enum class LLMProviderType { cloudService, relay, local };

inline constexpr std::array<LLMProviderType, 3> allLLMProviderTypes = {LLMProviderType::cloudService,
                                                                       LLMProviderType::relay, LLMProviderType::local};

// The raw values "cloudService", "relay", "local"; reading matches them exactly.
std::string_view toString(LLMProviderType type) noexcept;
std::optional<LLMProviderType> llmProviderTypeFromString(std::string_view rawValue) noexcept;

// "云服务商", "中转站", "本地".
std::string_view displayName(LLMProviderType type) noexcept;
// The symbol shown beside the type: "cloud", "arrow.triangle.branch", "cpu".
std::string_view symbolName(LLMProviderType type) noexcept;

}  // namespace kivo::kit_llm

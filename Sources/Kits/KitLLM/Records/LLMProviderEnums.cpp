/*
 * Maps the provider enums to their raw names and back, and provider types also to a label and a
 * symbol name. The returned views point at string literals, so they stay valid for the whole run.
 */
#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "KitLLM/Records/LLMProviderType.hpp"
#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::kit_llm {

std::string_view toString(LLMProviderAPIFormat format) noexcept {
  switch (format) {
    case LLMProviderAPIFormat::openAI:
      return "openAI";
    case LLMProviderAPIFormat::anthropic:
      return "anthropic";
    case LLMProviderAPIFormat::responses:
      return "responses";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, compilers
  // can warn when a new enumerator is left out.
  return "openAI";
}

std::optional<LLMProviderAPIFormat> llmProviderAPIFormatFromString(std::string_view rawValue) noexcept {
  // Searches the listed cases, so a new enumerator must also join that array to be readable.
  return platform::foundation::caseNamed(allLLMProviderAPIFormats, rawValue);
}

std::string_view toString(LLMProviderType type) noexcept {
  switch (type) {
    case LLMProviderType::cloudService:
      return "cloudService";
    case LLMProviderType::relay:
      return "relay";
    case LLMProviderType::local:
      return "local";
  }
  return "cloudService";
}

std::optional<LLMProviderType> llmProviderTypeFromString(std::string_view rawValue) noexcept {
  return platform::foundation::caseNamed(allLLMProviderTypes, rawValue);
}

std::string_view displayName(LLMProviderType type) noexcept {
  switch (type) {
    case LLMProviderType::cloudService:
      return "云服务商";
    case LLMProviderType::relay:
      return "中转站";
    case LLMProviderType::local:
      return "本地";
  }
  // An out-of-range type gets an empty label here, unlike toString, which falls back to
  // "cloudService".
  return "";
}

std::string_view symbolName(LLMProviderType type) noexcept {
  switch (type) {
    case LLMProviderType::cloudService:
      return "cloud";
    case LLMProviderType::relay:
      return "arrow.triangle.branch";
    case LLMProviderType::local:
      return "cpu";
  }
  return "";
}

}  // namespace kivo::kit_llm

#pragma once

#include <string>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// A reasoning block that the provider returned in opaque form and expects back unchanged.
struct LLMRedactedThinkingBlock {
  std::string data;

  friend bool operator==(const LLMRedactedThinkingBlock&, const LLMRedactedThinkingBlock&) = default;
};

// JSON: {"data": text}, required.
void to_json(nlohmann::json& value, const LLMRedactedThinkingBlock& block);
void to_json(nlohmann::ordered_json& value, const LLMRedactedThinkingBlock& block);
void from_json(const nlohmann::json& value, LLMRedactedThinkingBlock& block);
void from_json(const nlohmann::ordered_json& value, LLMRedactedThinkingBlock& block);

}  // namespace kivo::kit_llm

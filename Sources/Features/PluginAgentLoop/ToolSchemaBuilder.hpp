#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "KitAgentTool/LanguagePreference.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KitLLM/Records/LLMFunctionSchema.hpp"
#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMResponse.hpp"

namespace kivo::plugin_agent_loop {

// The tools offered to a model request, as schemas, and what they cost of the context.
struct ToolSchemaBuilder {
  ToolSchemaBuilder() = delete;

  static kit_llm::LLMFunctionSchema schema(const kit_agent_tool::SuperAgentTool& tool,
                                           kit_agent_tool::LanguagePreference language);
  static std::vector<kit_llm::LLMFunctionSchema> schemas(
      const std::vector<std::shared_ptr<const kit_agent_tool::SuperAgentTool>>& tools,
      kit_agent_tool::LanguagePreference language);
  // The parameters as compact JSON with sorted keys.
  static std::string parametersJSON(const kit_llm::LLMFunctionSchema& schema);
  // Per schema: the estimates of its name, description and parameters text, plus 16.
  static std::int64_t estimatedTokens(const std::vector<kit_llm::LLMFunctionSchema>& schemas);
};

// The ids of every tool call and answered call of a request's messages (an empty call id included).
std::unordered_set<std::string> usedToolCallIDs(const std::vector<kit_llm::LLMMessage>& messages);
// "call_kivo_" and a fresh lower-case UUID that is not in `excluding`.
std::string makeUniqueToolCallID(const std::unordered_set<std::string>& excluding);
// Every call's id trimmed; a blank id or one already used becomes a fresh one. Each resulting id
// joins `usedIDs`, so two calls of one answer never share an id.
kit_llm::LLMResponse normalizeToolCallIDs(kit_llm::LLMResponse response, std::unordered_set<std::string>& usedIDs);

}  // namespace kivo::plugin_agent_loop

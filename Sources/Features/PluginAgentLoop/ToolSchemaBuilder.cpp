#include "PluginAgentLoop/ToolSchemaBuilder.hpp"

#include "KitLLM/Provider/NormalizedSchemaProviding.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace kivo::plugin_agent_loop {

using provider_llm_context::LLMContextTokenEstimator;

kit_llm::LLMFunctionSchema ToolSchemaBuilder::schema(const kit_agent_tool::SuperAgentTool& tool,
                                                     kit_agent_tool::LanguagePreference language) {
  std::optional<std::string> normalized;
  if (const auto* ready = dynamic_cast<const kit_llm::NormalizedSchemaProviding*>(&tool)) {
    normalized = ready->normalizedInputSchemaJSON();
  }
  return kit_llm::LLMFunctionSchema(tool.name(), tool.description(language), tool.inputSchema(language),
                                    std::move(normalized));
}

std::vector<kit_llm::LLMFunctionSchema> ToolSchemaBuilder::schemas(
    const std::vector<std::shared_ptr<const kit_agent_tool::SuperAgentTool>>& tools,
    kit_agent_tool::LanguagePreference language) {
  std::vector<kit_llm::LLMFunctionSchema> result;
  result.reserve(tools.size());
  for (const auto& tool : tools) result.push_back(schema(*tool, language));
  return result;
}

std::string ToolSchemaBuilder::parametersJSON(const kit_llm::LLMFunctionSchema& schema) {
  return schema.parameters().dump();
}

std::int64_t ToolSchemaBuilder::estimatedTokens(const std::vector<kit_llm::LLMFunctionSchema>& schemas) {
  std::int64_t total = 0;
  for (const auto& schema : schemas) {
    const auto parameters = schema.normalizedParametersJSON ? *schema.normalizedParametersJSON : parametersJSON(schema);
    total += LLMContextTokenEstimator::estimateTokens(schema.name) +
             LLMContextTokenEstimator::estimateTokens(schema.description) +
             LLMContextTokenEstimator::estimateTokens(parameters) + 16;
  }
  return total;
}

std::unordered_set<std::string> usedToolCallIDs(const std::vector<kit_llm::LLMMessage>& messages) {
  std::unordered_set<std::string> ids;
  for (const auto& message : messages) {
    if (message.toolCalls) {
      for (const auto& call : *message.toolCalls) ids.insert(call.id);
    }
    if (message.toolCallID && !message.toolCallID->empty()) ids.insert(*message.toolCallID);
  }
  return ids;
}

std::string makeUniqueToolCallID(const std::unordered_set<std::string>& excluding) {
  while (true) {
    auto id = "call_kivo_" + platform::unicode::lowercasedASCII(platform::foundation::UUID::random().uuidString());
    if (!excluding.contains(id)) return id;
  }
}

kit_llm::LLMResponse normalizeToolCallIDs(kit_llm::LLMResponse response, std::unordered_set<std::string>& usedIDs) {
  if (!response.toolCalls || response.toolCalls->empty()) return response;
  for (auto& call : *response.toolCalls) {
    auto id = platform::unicode::trimWhitespaceAndNewlines(call.id);
    if (id.empty() || usedIDs.contains(id)) id = makeUniqueToolCallID(usedIDs);
    usedIDs.insert(id);
    call.id = std::move(id);
  }
  return response;
}

}  // namespace kivo::plugin_agent_loop

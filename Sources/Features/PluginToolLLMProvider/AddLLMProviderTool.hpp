#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KitAgentTool/DefinedAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginToolLLMProvider/LLMProviderProposal.hpp"

namespace kivo::plugin_tool_llm_provider {

// The agent tool "add_llm_provider": checks a proposed provider's endpoint against the endpoint
// policy (also where its name resolves to) and answers with a short Markdown report that ends with
// the proposal as fenced JSON, for the chat to show as a card on which the user completes and saves
// it. The tool itself saves nothing, and the API key never passes through the model. Medium risk,
// serial side effect.
class AddLLMProviderTool final : public kit_agent_tool::DefinedAgentTool, public logging_kit::SuperLog<AddLLMProviderTool> {
 public:
  static constexpr const char* toolName = "add_llm_provider";

  AddLLMProviderTool();

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  // Fails with ToolExecutionError::executionFailed: "Missing 'displayName' argument", then "Missing
  // 'baseURL' argument", then the policy's long message (also logged).
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The argument when it is a string, trimmed; none when absent, not a string or blank.
  static std::optional<std::string> stringArgument(const std::string& name,
                                                   const kit_agent_tool::ToolArgumentDictionary& arguments);
  // The objects of the "models" array with a non-blank string id, in order.
  static std::vector<plugin_llm_manager::UserDefinedCloudModel> parseModels(
      const kit_agent_tool::ToolArgumentDictionary& arguments);
  // The prefix of proposed providers ("custom-", by which a saved one connects only to public
  // addresses) + the lower-cased name with every run of characters that are not letters or numbers
  // as one "-", dashes trimmed ("provider" when nothing is left).
  static std::string proposalID(const std::string& displayName);
  static std::string resultText(const LLMProviderProposal& proposal);
};

}  // namespace kivo::plugin_tool_llm_provider

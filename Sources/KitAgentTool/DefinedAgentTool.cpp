#include "KitAgentTool/DefinedAgentTool.hpp"

#include <utility>

#include "Platform/Json/Json.hpp"

namespace kivo::kit_agent_tool {

DefinedAgentTool::DefinedAgentTool(AgentToolDefinition definition) : definition_(std::move(definition)) {}

std::string DefinedAgentTool::name() const { return definition_.name; }

std::string DefinedAgentTool::description(LanguagePreference) const { return definition_.description; }

platform::json::Json DefinedAgentTool::inputSchema(LanguagePreference) const { return *definition_.inputSchema; }

CommandRiskLevel DefinedAgentTool::riskLevel(const ToolArgumentDictionary&) const { return definition_.riskLevel; }

bool DefinedAgentTool::requiresApproval(const ToolArgumentDictionary&) const { return false; }

ToolExecutionCapability DefinedAgentTool::executionCapability() const { return definition_.executionCapability; }

}  // namespace kivo::kit_agent_tool

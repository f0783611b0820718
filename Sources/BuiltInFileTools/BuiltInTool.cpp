/*
 * Serves a tool's descriptive queries from the one definition moved in at construction, ignoring
 * the language and the call's arguments.
 */
#include "BuiltInFileTools/BuiltInTool.hpp"

#include <utility>

#include "Platform/Json/Json.hpp"

namespace kivo::built_in_file_tools {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::LanguagePreference;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionCapability;

BuiltInTool::BuiltInTool(BuiltInToolDefinition definition) : definition_(std::move(definition)) {}

std::string BuiltInTool::name() const { return definition_.name; }

std::string BuiltInTool::description(LanguagePreference) const { return definition_.description; }

// Returns a copy of the shared schema. The pointer is dereferenced unchecked and is null by
// default, so each definition must set it.
platform::json::Json BuiltInTool::inputSchema(LanguagePreference) const { return *definition_.inputSchema; }

CommandRiskLevel BuiltInTool::riskLevel(const ToolArgumentDictionary&) const { return definition_.riskLevel; }

// Stays false whatever risk level the definition carries.
bool BuiltInTool::requiresApproval(const ToolArgumentDictionary&) const { return false; }

ToolExecutionCapability BuiltInTool::executionCapability() const { return definition_.executionCapability; }

}  // namespace kivo::built_in_file_tools

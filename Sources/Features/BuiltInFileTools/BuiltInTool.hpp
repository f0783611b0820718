#pragma once

#include "KitAgentTool/DefinedAgentTool.hpp"

namespace kivo::built_in_file_tools {

// The built-in tools answer their description, schema, risk and capability from a definition.
using BuiltInToolDefinition = kit_agent_tool::AgentToolDefinition;
using BuiltInTool = kit_agent_tool::DefinedAgentTool;

}  // namespace kivo::built_in_file_tools

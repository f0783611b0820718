#pragma once

#include "KitAgentTool/ToolDomainError.hpp"

namespace kivo::built_in_file_tools {

// A refusal of a built-in tool in the tool's own error domain (see ToolDomainError).
using BuiltInToolError = kit_agent_tool::ToolDomainError;

}  // namespace kivo::built_in_file_tools

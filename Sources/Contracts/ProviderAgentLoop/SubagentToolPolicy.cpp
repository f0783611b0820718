#include "ProviderAgentLoop/SubagentToolPolicy.hpp"

namespace kivo::provider_agent_loop {

std::vector<kit_agent_tool::SuperAgentToolPtr> SubagentToolPolicy::allowedTools(
    const std::vector<kit_agent_tool::SuperAgentToolPtr>& tools) {
  std::vector<kit_agent_tool::SuperAgentToolPtr> allowed;
  for (const auto& tool : tools) {
    if (tool->name() == subagentToolName) continue;
    if (tool->executionCapability() == kit_agent_tool::ToolExecutionCapability::parallelReadOnly)
      allowed.push_back(tool);
  }
  return allowed;
}

}  // namespace kivo::provider_agent_loop

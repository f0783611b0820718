#pragma once

#include <string_view>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"

namespace kivo::provider_agent_loop {

// Which registered tools the agent of a child conversation (a sub-agent) may be offered: only
// tools that declare themselves read-only and parallel, and never the tool that starts a
// sub-agent.
struct SubagentToolPolicy {
  SubagentToolPolicy() = delete;

  static constexpr std::string_view subagentToolName = "run_subagent";

  // The tools of the input, in input order, whose name is not exactly "run_subagent" and whose
  // capability is parallelReadOnly (the name is tested first).
  static std::vector<kit_agent_tool::SuperAgentToolPtr> allowedTools(
      const std::vector<kit_agent_tool::SuperAgentToolPtr>& tools);
};

}  // namespace kivo::provider_agent_loop

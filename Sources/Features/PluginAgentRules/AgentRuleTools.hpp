#pragma once

// The two rule tools: list_agent_rules returns the metadata of a project's rule documents as
// JSON, create_agent_rule writes a new document and announces the change. Both take the project
// from "project_path", else the conversation's project, else the current project; a blank
// "project_path" is no project. Every text the model reads is English and fixed. Failures are
// thrown: the tools' own argument errors are AgentRulesError::invalidFileFormat.

#include <optional>
#include <string>

#include "KitAgentTool/DefinedAgentTool.hpp"

namespace kivo::plugin_agent_rules {

using kit_agent_tool::ToolArgumentDictionary;

class AgentRuleTool : public kit_agent_tool::ProjectScopedAgentTool {
 public:
  // The project the call works in, or the project-path error.
  static platform::async::Task<std::string> resolveProjectPath(ToolArgumentDictionary arguments,
                                                               std::optional<std::string> contextProjectPath);

 protected:
  using ProjectScopedAgentTool::ProjectScopedAgentTool;
};

class ListAgentRulesTool final : public AgentRuleTool {
 public:
  ListAgentRulesTool();
  std::string displaySummary(const ToolArgumentDictionary&) const override { return "列出规则"; }

 protected:
  platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                         std::optional<std::string> contextProjectPath) const override;
};

// Medium risk; high when "project_path" names a project the user does not work in, so the user
// approves a write there.
class CreateAgentRuleTool final : public AgentRuleTool {
 public:
  CreateAgentRuleTool();
  std::string displaySummary(const ToolArgumentDictionary&) const override { return "创建规则"; }
  kit_agent_tool::CommandRiskLevel riskLevel(const ToolArgumentDictionary& arguments) const override;

 protected:
  platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                         std::optional<std::string> contextProjectPath) const override;
};

}  // namespace kivo::plugin_agent_rules

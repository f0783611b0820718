#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KitAgentTool/SuperAgentTool.hpp"

namespace kivo::kit_agent_tool {

// What describes a tool of fixed shape to the model and the scheduler. Description and schema are
// the same in every language.
struct AgentToolDefinition {
  std::string name;
  std::string description;
  std::shared_ptr<const platform::json::Json> inputSchema;
  CommandRiskLevel riskLevel = CommandRiskLevel::low;
  ToolExecutionCapability executionCapability = ToolExecutionCapability::parallelReadOnly;
};

// A tool that answers its description, schema, risk and capability from its definition; none of
// them depends on a call's arguments, and none asks for approval of its own.
class DefinedAgentTool : public SuperAgentTool {
 public:
  std::string name() const override;
  std::string description(LanguagePreference language) const override;
  platform::json::Json inputSchema(LanguagePreference language) const override;
  CommandRiskLevel riskLevel(const ToolArgumentDictionary& arguments) const override;
  bool requiresApproval(const ToolArgumentDictionary& arguments) const override;
  ToolExecutionCapability executionCapability() const override;

 protected:
  explicit DefinedAgentTool(AgentToolDefinition definition);

 private:
  AgentToolDefinition definition_;
};

// A defined tool whose work takes the conversation's project path: the runtime's entry passes the
// context's (absent when blank) and its conversation, a call without a context neither. The text
// `run` answers is the successful result; a tool that needs the conversation, or answers a full
// result, overrides `runCall` instead.
class ProjectScopedAgentTool : public DefinedAgentTool {
 public:
  platform::async::Task<std::string> execute(ToolArgumentDictionary arguments) const override;
  platform::async::Task<ToolCallResult> executeWithContext(ToolExecutionContext context,
                                                           ToolArgumentDictionary arguments) const override;

 protected:
  using DefinedAgentTool::DefinedAgentTool;

  // Where one call runs.
  struct ProjectCall {
    std::optional<std::string> projectPath;
    std::optional<platform::foundation::UUID> conversationID;
  };

  // Default: `run` with the call's project path, its text as a successful result.
  virtual platform::async::Task<ToolCallResult> runCall(ToolArgumentDictionary arguments, ProjectCall call) const;
  // Default, as SuperAgentTool's execute: fails with ToolExecutionError::executionFailed (tool name,
  // "<name> does not implement run").
  virtual platform::async::Task<std::string> run(ToolArgumentDictionary arguments,
                                                 std::optional<std::string> contextProjectPath) const;
};

}  // namespace kivo::kit_agent_tool

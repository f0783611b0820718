#pragma once

#include <memory>
#include <string>

#include "KitAgentTool/SuperAgentTool.hpp"

namespace kivo::built_in_file_tools {

// What describes a built-in tool to the model and the scheduler. Description and schema are the
// same in every language.
struct BuiltInToolDefinition {
  std::string name;
  std::string description;
  std::shared_ptr<const platform::json::Json> inputSchema;
  kit_agent_tool::CommandRiskLevel riskLevel = kit_agent_tool::CommandRiskLevel::low;
  kit_agent_tool::ToolExecutionCapability executionCapability =
      kit_agent_tool::ToolExecutionCapability::parallelReadOnly;
};

// A built-in tool answers its description, schema, risk and capability from its definition; none
// of them depends on a call's arguments, and none asks for approval of its own.
class BuiltInTool : public kit_agent_tool::SuperAgentTool {
 public:
  std::string name() const override;
  std::string description(kit_agent_tool::LanguagePreference language) const override;
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  bool requiresApproval(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  kit_agent_tool::ToolExecutionCapability executionCapability() const override;

 protected:
  explicit BuiltInTool(BuiltInToolDefinition definition);

 private:
  BuiltInToolDefinition definition_;
};

}  // namespace kivo::built_in_file_tools

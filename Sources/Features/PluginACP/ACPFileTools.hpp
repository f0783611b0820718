#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "PluginACP/ACPFileClient.hpp"

namespace kivo::plugin_acp {

// A required tool argument is missing or not a string: "Missing required argument: " + name.
class ACPToolError : public std::runtime_error {
 public:
  static ACPToolError missingArgument(std::string name);
  const std::string& argument() const noexcept { return argument_; }
  friend bool operator==(const ACPToolError& lhs, const ACPToolError& rhs) { return lhs.argument_ == rhs.argument_; }

 private:
  explicit ACPToolError(std::string name);
  std::string argument_;
};

// What the client-backed file tools share: the name and scheduling they are registered with, the
// bridge they go through, that they need no approval of their own, and the risk of a call by where
// it reaches, its path resolved as the built-in file tools resolve it: one that names a file of the
// sensitive-path table in the conversation's project makes the call high risk; one that leaves the
// project (links followed), or lies in a project that is no folder, keeps the tool's own risk, as
// the run refuses it without asking anyone.
class ACPFileTool : public kit_agent_tool::SuperAgentTool {
 public:
  std::string name() const override { return name_; }
  bool requiresApproval(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  kit_agent_tool::ToolExecutionCapability executionCapability() const override { return capability_; }
  // High for a call that reaches a sensitive file in the project, and for every call while the
  // project is not known; otherwise the tool's own risk, also for a call without a string path (its
  // run fails first).
  kit_agent_tool::CommandRiskLevel riskLevelInProject(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                                      const std::optional<std::string>& projectPath) const override;
  bool riskDependsOnProject() const override { return true; }
  // That a sensitive file is reached, and through which link (workspaceApprovalReason).
  std::optional<std::string> approvalReason(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                            const std::optional<std::string>& projectPath) const override;
  const std::shared_ptr<ACPFileBridge>& bridge() const noexcept { return bridge_; }

 protected:
  ACPFileTool(std::shared_ptr<ACPFileBridge> bridge, std::string name,
              kit_agent_tool::ToolExecutionCapability capability, std::string pathArgument = "path");

 private:
  // The absolute path the call names, resolved against the project; none without a string path.
  std::optional<std::string> targetPath(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                        const std::optional<std::string>& projectPath) const;

  std::string name_;
  kit_agent_tool::ToolExecutionCapability capability_;
  std::shared_ptr<ACPFileBridge> bridge_;
  std::string pathArgument_;
};

// "read_file" through the client's editor: the editor's current text of the file, unsaved changes
// included. Arguments: "path" (required), "line" (1-based start, clamped to 1...1000000), "limit"
// (most lines, clamped to 1...10000).
class ACPReadFileTool final : public ACPFileTool {
 public:
  explicit ACPReadFileTool(
      std::shared_ptr<ACPFileBridge> bridge, std::string name = "read_file",
      kit_agent_tool::ToolExecutionCapability capability = kit_agent_tool::ToolExecutionCapability::parallelReadOnly);

  std::string description(kit_agent_tool::LanguagePreference language) const override;
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

// "write_file" through the client's editor. Arguments: "path" and "content" (both required).
class ACPWriteFileTool final : public ACPFileTool {
 public:
  explicit ACPWriteFileTool(
      std::shared_ptr<ACPFileBridge> bridge, std::string name = "write_file",
      kit_agent_tool::ToolExecutionCapability capability = kit_agent_tool::ToolExecutionCapability::serialSideEffect);

  std::string description(kit_agent_tool::LanguagePreference language) const override;
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

// "edit_file" through the client's editor: the built-in edit's exact string replacement applied to
// the editor's text of the file (unsaved changes included) and written back through the editor.
// Arguments: "file_path", "old_string", "new_string" (all required) and "replace_all". High risk, as
// the built-in edit is.
class ACPEditFileTool final : public ACPFileTool {
 public:
  explicit ACPEditFileTool(
      std::shared_ptr<ACPFileBridge> bridge, std::string name = "edit_file",
      kit_agent_tool::ToolExecutionCapability capability = kit_agent_tool::ToolExecutionCapability::serialSideEffect);

  std::string description(kit_agent_tool::LanguagePreference language) const override;
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

}  // namespace kivo::plugin_acp

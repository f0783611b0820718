#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "KitLLM/Provider/NormalizedSchemaProviding.hpp"
#include "KitMCP/MCPServerServing.hpp"
#include "KitMCP/MCPToolDescriptor.hpp"

namespace kivo::plugin_mcp {

using kit_agent_tool::CommandRiskLevel;

// How risky an MCP tool is: Xcode's own table for its bridge, then the tool's hints, then keywords
// in its name, then the default.
struct MCPPermissionPolicy {
  CommandRiskLevel unknownDefault = CommandRiskLevel::high;

  static const std::vector<std::string_view>& highRiskKeywords();
  static const std::vector<std::string_view>& mediumRiskKeywords();
  static const std::vector<std::string_view>& safeKeywords();
  static const std::map<std::string, CommandRiskLevel>& xcodeToolRiskLevels();

  // The command's last path component is "mcpbridge", or it is "xcrun" with an argument
  // "mcpbridge" (letter case ignored).
  static bool isXcodeNativeServer(const std::string& command, const std::vector<std::string>& arguments);
  // The first keyword list with a substring of the lower-cased name: high, medium, safe.
  static std::optional<CommandRiskLevel> keywordRiskLevel(const std::string& toolName);
  CommandRiskLevel riskLevel(const kit_mcp::MCPToolDescriptor& descriptor, std::optional<CommandRiskLevel> riskOverride,
                             bool isXcodeNativeServer) const;
};

// One tool of one connected server as an agent tool named "<server id>.<tool name>"; calls go to
// the server's session. Immutable.
class MCPToolAdapter final : public kit_agent_tool::SuperAgentTool, public kit_llm::NormalizedSchemaProviding {
 public:
  MCPToolAdapter(std::string serverID, std::string serverName, kit_mcp::MCPToolDescriptor descriptor,
                 std::shared_ptr<kit_mcp::MCPServerServing> session, MCPPermissionPolicy policy,
                 std::optional<CommandRiskLevel> riskOverride, bool isXcodeNativeServer);

  const std::string& serverID() const noexcept { return serverID_; }
  const std::string& serverName() const noexcept { return serverName_; }
  const kit_mcp::MCPToolDescriptor& descriptor() const noexcept { return descriptor_; }
  const std::shared_ptr<kit_mcp::MCPServerServing>& session() const noexcept { return session_; }

  std::string name() const override { return name_; }
  std::string description(kit_agent_tool::LanguagePreference language) const override;
  nlohmann::json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  bool requiresApproval(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  kit_agent_tool::ToolExecutionCapability executionCapability() const override;
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  // The call's text only.
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
  // The same result as the context entry point: the error flag and the images stay.
  platform::async::Task<kit_agent_tool::ToolCallResult> executeResult(
      kit_agent_tool::ToolArgumentDictionary arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

  std::optional<std::string> normalizedInputSchemaJSON() const override { return descriptor_.schema().normalizedJSON; }

  static kit_agent_tool::ToolCallResult makeResult(const kit_mcp::MCPCallResult& result);
  static std::optional<std::string> xcodeHint(const std::string& errorText);

 private:
  platform::async::Task<kit_agent_tool::ToolCallResult> call(kit_agent_tool::ToolArgumentDictionary arguments) const;

  std::string name_;
  std::string serverID_;
  kit_mcp::MCPToolDescriptor descriptor_;
  std::string serverName_;
  std::shared_ptr<kit_mcp::MCPServerServing> session_;
  MCPPermissionPolicy policy_;
  std::optional<CommandRiskLevel> riskOverride_;
  bool isXcodeNativeServer_;
};

}  // namespace kivo::plugin_mcp

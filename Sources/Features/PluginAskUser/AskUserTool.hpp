#pragma once
// The ask_user tool: the model puts one question to the user. The tool does not wait: it checks
// its arguments and returns the pending question as a result that awaits the user, which
// suspends the turn until the answer resumes it.

#include <memory>
#include <string>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "PluginAskUser/AskUserPendingResponse.hpp"

namespace kivo::provider_conversation {
class ConversationManaging;
}

namespace kivo::plugin_ask_user {

class AskUserTool final : public kit_agent_tool::SuperAgentTool {
 public:
  static constexpr const char* toolName = "ask_user";

  explicit AskUserTool(std::shared_ptr<provider_conversation::ConversationManaging> conversations = nullptr)
      : conversations_(std::move(conversations)) {}

  std::string name() const override { return toolName; }
  std::string description(kit_agent_tool::LanguagePreference language) const override;
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  bool requiresApproval(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  kit_agent_tool::ToolExecutionCapability executionCapability() const override;
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
  // The pending question as a result that awaits the user. The runtime reaches it through the
  // base's executeWithContext, which ignores the context.
  platform::async::Task<kit_agent_tool::ToolCallResult> executeResult(
      kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The pending question for the arguments; throws ToolExecutionError::executionFailed with the
  // first failed check's message.
  static AskUserPendingResponse pendingResponse(const kit_agent_tool::ToolArgumentDictionary& arguments);
  // The options of a "choice" question, in the order given; unusable elements are skipped.
  static std::vector<AskUserOption> parseOptions(const kit_agent_tool::ToolArgumentDictionary& arguments);

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;  // not read by any call
};

}  // namespace kivo::plugin_ask_user

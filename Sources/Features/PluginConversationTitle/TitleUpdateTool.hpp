#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KitAgentTool/DefinedAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderConversation/ConversationManaging.hpp"

namespace kivo::plugin_conversation_title {

// The agent tool "update_conversation_title": stores the trimmed "title" argument as the title of
// the conversation the call belongs to and answers with a short Markdown report. A call without the
// conversation of its context (the plain execute) changes nothing and fails: the tool never writes
// to whichever conversation happens to be selected.
class TitleUpdateTool final : public kit_agent_tool::DefinedAgentTool, public logging_kit::SuperLog<TitleUpdateTool> {
 public:
  static constexpr const char* toolName = "update_conversation_title";

  TitleUpdateTool(std::string name, std::shared_ptr<provider_conversation::ConversationManaging> conversations);

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The report of a stored title.
  static std::string report(const platform::foundation::UUID& conversationID, const std::string& title);

 private:
  platform::async::Task<std::string> updateTitle(kit_agent_tool::ToolArgumentDictionary arguments,
                                                 std::optional<platform::foundation::UUID> conversationID) const;

  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
};

}  // namespace kivo::plugin_conversation_title

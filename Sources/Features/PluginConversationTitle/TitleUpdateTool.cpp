/*
 * Lets an agent set the title of the conversation its call belongs to. Both entry points go
 * through updateTitle, which checks the arguments, writes through the conversation service and
 * builds the report; they differ in whether a conversation ID is passed on. Failures are logged
 * with their exact cause and thrown as execution errors, so a returned report means that the write
 * was confirmed.
 */
#include "PluginConversationTitle/TitleUpdateTool.hpp"

#include <utility>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginConversationTitle/TitleLog.hpp"

namespace kivo::plugin_conversation_title {

using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionError;
using platform::async::Task;
using platform::foundation::UUID;
using platform::json::Json;
using platform::log::pub;

namespace {

// Shared by a call without a conversation and by a failed write; only the log tells the two apart.
constexpr const char* notUpdated = "Conversation not found or title update failed.";

// The schema marks the title as required, yet updateTitle tests for it again and does not rely on
// the caller having validated the arguments. The tool is declared as a serial side effect because
// it writes to stored data.
kit_agent_tool::AgentToolDefinition definition(std::string name) {
  auto schema = std::make_shared<const Json>(Json{
      {"type", "object"},
      {"properties",
       {{"title", {{"type", "string"}, {"description", "A concise, descriptive title for the current conversation"}}}}},
      {"required", Json::array({"title"})},
  });
  return kit_agent_tool::AgentToolDefinition{
      .name = std::move(name),
      .description = "Update the current conversation title.",
      .inputSchema = std::move(schema),
      .riskLevel = kit_agent_tool::CommandRiskLevel::low,
      .executionCapability = kit_agent_tool::ToolExecutionCapability::serialSideEffect,
  };
}

}  // namespace

TitleUpdateTool::TitleUpdateTool(std::string name,
                                 std::shared_ptr<provider_conversation::ConversationManaging> conversations)
    : DefinedAgentTool(definition(std::move(name))), conversations_(std::move(conversations)) {}

// Only describes the call, so a missing title gives the general sentence instead of the error that
// running the tool would raise.
std::string TitleUpdateTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  if (const auto title = ToolArgument::trimmedTextForKey("title", arguments)) return "Update conversation title to \"" + *title + "\"";
  return "Update conversation title";
}

std::string TitleUpdateTool::report(const UUID& conversationID, const std::string& title) {
  return "## Conversation Title Updated ✅\n\n**Conversation ID**: `" + conversationID.uuidString() +
         "`\n**Title**: " + title;
}

// Checks the title, then the service, then the conversation, and each failed check throws before
// anything is written. With several things missing, the first in this order is the one reported.
Task<std::string> TitleUpdateTool::updateTitle(ToolArgumentDictionary arguments,
                                               std::optional<UUID> conversationID) const {
  const auto& log = title_log::tool();
  const auto title = ToolArgument::trimmedTextForKey("title", arguments);
  if (!title) {
    log.error(pub(t()), "Conversation title tool called without a non-empty title argument");
    throw ToolExecutionError::executionFailed(name(), "Missing 'title' argument");
  }
  if (!conversations_) {
    log.error(pub(t()), "Conversation title tool cannot update title because ConversationManaging is unavailable");
    throw ToolExecutionError::executionFailed(name(), "Conversation service unavailable.");
  }
  if (!conversationID) {
    log.error(pub(t()), "Conversation title tool cannot update title without the conversation of its call");
    throw ToolExecutionError::executionFailed(name(), notUpdated);
  }
  // Unlike TitleService, this does not ask whether the current title may be replaced: an agent's
  // title overwrites any earlier one. The text is stored at the length given, without the
  // 40-character cut.
  auto write = conversations_->updateConversationTitleAndWait(*title, *conversationID);
  if (!co_await std::move(write)) {
    log.error(pub(t()), "Failed to persist title for conversation ", pub(conversationID->uuidString()));
    throw ToolExecutionError::executionFailed(name(), notUpdated);
  }
  co_return report(*conversationID, *title);
}

// There is no context here to name a conversation, so updateTitle ends in one of its errors
// whatever the arguments are.
Task<std::string> TitleUpdateTool::execute(ToolArgumentDictionary arguments) const {
  auto text = updateTitle(std::move(arguments), std::nullopt);
  co_return co_await std::move(text);
}

Task<kit_agent_tool::ToolCallResult> TitleUpdateTool::executeWithContext(kit_agent_tool::ToolExecutionContext context,
                                                                         ToolArgumentDictionary arguments) const {
  auto text = updateTitle(std::move(arguments), context.conversationID);
  // A failure leaves by exception at this await, so no result object is made for it. The time
  // below is taken after the write and so marks its completion, not the start of the call.
  auto content = co_await std::move(text);
  kit_agent_tool::ToolCallResult result;
  result.content = std::move(content);
  result.executedAt = platform::foundation::Date::now();
  co_return result;
}

}  // namespace kivo::plugin_conversation_title

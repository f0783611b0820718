#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "LLMContextTools/ContextToolsSource.hpp"

namespace kivo::llm_context_tools {

// What describes a context tool to the model and the scheduler. Description and schema are the same
// in every language.
struct ContextToolDefinition {
  std::string name;
  std::string description;
  std::shared_ptr<const platform::json::Json> inputSchema;
  kit_agent_tool::CommandRiskLevel riskLevel = kit_agent_tool::CommandRiskLevel::safe;
  kit_agent_tool::ToolExecutionCapability executionCapability =
      kit_agent_tool::ToolExecutionCapability::parallelReadOnly;
};

// What the status and the search read of a conversation.
struct ConversationReads {
  std::vector<provider_message::Message> messages;
  std::vector<llm_context_stores::CompressionBlock> blocks;
};

// The part the three context tools share: the answers from their definition (none depends on a
// call's arguments and none asks for approval) and the source they read the conversation from.
// A context tool does its work only in executeWithContext, for the context's conversation; it reads
// the source in a task of its own on the main actor (spawned, whatever executor the call runs on).
class ContextTool : public kit_agent_tool::SuperAgentTool {
 public:
  std::string name() const override;
  std::string description(kit_agent_tool::LanguagePreference language) const override;
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override;
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  bool requiresApproval(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  kit_agent_tool::ToolExecutionCapability executionCapability() const override;

  const ContextToolsSourcePtr& source() const noexcept { return source_; }

  // The history, then the blocks; to be run on the main actor.
  static platform::async::Task<ConversationReads> readConversation(ContextToolsSourcePtr source,
                                                                   platform::foundation::UUID conversationID);

 protected:
  // `source` must not be null.
  ContextTool(ContextToolDefinition definition, ContextToolsSourcePtr source);

 private:
  ContextToolDefinition definition_;
  ContextToolsSourcePtr source_;
};

}  // namespace kivo::llm_context_tools

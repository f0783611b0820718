#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KitAgentTool/DefinedAgentTool.hpp"
#include "LLMContextTools/ContextToolsSource.hpp"

namespace kivo::llm_context_tools {

// What describes a context tool to the model and the scheduler (its risk is given by each tool).
using ContextToolDefinition = kit_agent_tool::AgentToolDefinition;

// What the status and the search read of a conversation.
struct ConversationReads {
  std::vector<provider_message::Message> messages;
  std::vector<llm_context_stores::CompressionBlock> blocks;
};

// The part the three context tools share: the answers from their definition and the source they
// read the conversation from.
// A context tool does its work only in executeWithContext, for the context's conversation; it reads
// the source in a task of its own on the main actor (spawned, whatever executor the call runs on).
class ContextTool : public kit_agent_tool::DefinedAgentTool {
 public:
  const ContextToolsSourcePtr& source() const noexcept { return source_; }

  // The history, then the blocks; to be run on the main actor.
  static platform::async::Task<ConversationReads> readConversation(ContextToolsSourcePtr source,
                                                                   platform::foundation::UUID conversationID);

 protected:
  // `source` must not be null.
  ContextTool(ContextToolDefinition definition, ContextToolsSourcePtr source);

 private:
  ContextToolsSourcePtr source_;
};

}  // namespace kivo::llm_context_tools

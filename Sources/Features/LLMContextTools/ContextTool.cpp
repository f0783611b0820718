/*
 * Holds the source that context tools read from and offers them one combined read of history and
 * blocks.
 */
#include "LLMContextTools/ContextTool.hpp"

#include <stdexcept>
#include <utility>

namespace kivo::llm_context_tools {

ContextTool::ContextTool(ContextToolDefinition definition, ContextToolsSourcePtr source)
    : DefinedAgentTool(std::move(definition)), source_(std::move(source)) {
  // Tests the member because the parameter has already been moved from; derived tools can then
  // dereference source() without a null test.
  if (!source_) throw std::invalid_argument("a context tool needs a source");
}

platform::async::Task<ConversationReads> ContextTool::readConversation(ContextToolsSourcePtr source,
                                                                       platform::foundation::UUID conversationID) {
  ConversationReads reads;
  reads.messages = co_await source->contextMessages(conversationID);
  reads.blocks = co_await source->loadedBlocks(conversationID);
  co_return reads;
}

}  // namespace kivo::llm_context_tools

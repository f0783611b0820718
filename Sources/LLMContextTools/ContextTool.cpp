/*
 * Answers questions about a context tool from the definition stored at construction, ignoring the
 * language and argument parameters. The only work done here is a coroutine that gathers a
 * conversation's messages and blocks from a source.
 */
#include "LLMContextTools/ContextTool.hpp"

#include <stdexcept>
#include <utility>

#include "Platform/Json/Json.hpp"

namespace kivo::llm_context_tools {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::LanguagePreference;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionCapability;

ContextTool::ContextTool(ContextToolDefinition definition, ContextToolsSourcePtr source)
    : definition_(std::move(definition)), source_(std::move(source)) {
  // Tests the member, because the parameter has already been moved from.
  if (!source_) throw std::invalid_argument("a context tool needs a source");
}

// Both parameters are taken by value, so the coroutine's frame holds its own copies across the two
// suspensions; a reference could dangle.
platform::async::Task<ConversationReads> ContextTool::readConversation(ContextToolsSourcePtr source,
                                                                       platform::foundation::UUID conversationID) {
  ConversationReads reads;
  reads.messages = co_await source->contextMessages(conversationID);
  reads.blocks = co_await source->loadedBlocks(conversationID);
  co_return reads;
}

std::string ContextTool::name() const { return definition_.name; }

std::string ContextTool::description(LanguagePreference) const { return definition_.description; }

// Returns a copy of the shared schema, so the definition must carry a non-null inputSchema.
platform::json::Json ContextTool::inputSchema(LanguagePreference) const { return *definition_.inputSchema; }

CommandRiskLevel ContextTool::riskLevel(const ToolArgumentDictionary&) const { return definition_.riskLevel; }

bool ContextTool::requiresApproval(const ToolArgumentDictionary&) const { return false; }

ToolExecutionCapability ContextTool::executionCapability() const { return definition_.executionCapability; }

}  // namespace kivo::llm_context_tools

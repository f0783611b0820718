/*
 * Picks out tool calls whose result text parses as a provider proposal and builds the chat row for
 * them. canRender() answers only yes or no, so makeView() parses the same text again to get the
 * proposal. The proposal then goes into a new view model that shares the renderer's services.
 */
#include "PluginToolLLMProvider/LLMProviderRowRenderer.hpp"

#include "PluginToolLLMProvider/AddLLMProviderTool.hpp"
#include "PluginToolLLMProvider/ToolLLMProviderLocalization.hpp"

namespace kivo::plugin_tool_llm_provider {

bool LLMProviderRowRenderer::canRender(const kit_agent_tool::ToolCall& call) const {
  return call.name == AddLLMProviderTool::toolName && call.result &&
         LLMProviderProposal::fromToolResultText(call.result->content).has_value();
}

ui_core::AnyView LLMProviderRowRenderer::makeView(
    const kit_agent_tool::ToolCall& call, const provider_message_rendering::ToolCallRowMessageContext& context) const {
  if (call.result) {
    if (auto proposal = LLMProviderProposal::fromToolResultText(call.result->content)) {
      std::shared_ptr<ConversationModelSelecting> selection;
      // Without a conversation manager the selection stays null, so no adapter is built around a
      // null pointer.
      if (conversations_) selection = std::make_shared<ConversationModelSelectionAdapter>(conversations_);
      auto model = std::make_shared<LLMProviderProposalViewModel>(*proposal, store_, manager_, context.conversationId,
                                                                  std::move(selection));
      return ui_core::AnyView(LLMProviderProposalRow{std::move(model), {}});
    }
  }
  return ui_core::AnyView(
      LLMProviderProposalRow{nullptr, call.result ? call.result->content : toolLLMProviderLocalized("Add LLM Provider")});
}

}  // namespace kivo::plugin_tool_llm_provider

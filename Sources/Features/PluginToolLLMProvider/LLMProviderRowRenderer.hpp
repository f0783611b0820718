#pragma once

#include <memory>
#include <string>

#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "PluginToolLLMProvider/LLMProviderProposalCard.hpp"
#include "PluginToolLLMProvider/LLMProviderProposalViewModel.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessageRendering/ToolCallRenderingProviding.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_tool_llm_provider {

// The chat's view of an "add_llm_provider" call: the
// proposal card over its own model, made when the row is built, or, for a call without a readable
// proposal, the plain row with `text`: "Add LLM Provider" while it runs, else its result text.
struct LLMProviderProposalRow {
  std::shared_ptr<LLMProviderProposalViewModel> viewModel;  // null for the plain row
  std::string text;
  bool operator==(const LLMProviderProposalRow&) const = default;
  // The proposal card, or the plain row's text.
  ui_core::AnyView body() const { return viewModel ? ui_core::AnyView(LLMProviderProposalCard{viewModel}) : ui_core::Text(text); }
};

// Shows "add_llm_provider" calls whose result holds a proposal as the proposal card, with the
// services found when the plugin booted.
class LLMProviderRowRenderer final : public provider_message_rendering::ToolCallRowRenderer {
 public:
  static constexpr const char* rendererID = "llm-provider-proposal-row";
  static constexpr int rendererPriority = 130;

  LLMProviderRowRenderer(std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store,
                         std::shared_ptr<provider_llm_manager::LLMManaging> manager,
                         std::shared_ptr<provider_conversation::ConversationManaging> conversations)
      : store_(std::move(store)), manager_(std::move(manager)), conversations_(std::move(conversations)) {}

  std::string id() const override { return rendererID; }
  int priority() const override { return rendererPriority; }
  bool canRender(const kit_agent_tool::ToolCall& call) const override;
  // An LLMProviderProposalRow.
  ui_core::AnyView makeView(const kit_agent_tool::ToolCall& call,
                            const provider_message_rendering::ToolCallRowMessageContext& context) const override;

 private:
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store_;
  std::shared_ptr<provider_llm_manager::LLMManaging> manager_;
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
};

}  // namespace kivo::plugin_tool_llm_provider

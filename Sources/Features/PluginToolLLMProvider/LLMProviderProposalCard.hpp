#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_tool_llm_provider {

class LLMProviderProposalViewModel;

// The chat's card for a proposed provider: the format in its header, the editable name, endpoint,
// format, default model, model list and masked key, then by phase the save row (disabled without
// models; with the key-chain note and, for a stored id, the replacement notice), "Saving…", or
// "Added" with "Use This Provider". A failure shows its message above the actions.
struct LLMProviderProposalCard {
  std::shared_ptr<LLMProviderProposalViewModel> viewModel;
  bool operator==(const LLMProviderProposalCard&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_tool_llm_provider

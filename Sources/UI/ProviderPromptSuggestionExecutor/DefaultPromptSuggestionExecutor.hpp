#pragma once

#include <memory>

#include "ProviderPromptSuggestionExecutor/PromptSuggestionExecuting.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::provider_prompt_suggestion_executor {

// The executor every kernel holds. It finds each service it needs in the kernel at the step that
// needs it, so a missing service only skips its step (a missing plugin control, when enabling is
// needed, or a missing sender ends the run). The kernel is held weakly: once it is gone, runs do
// nothing. Runs are independent: two may interleave at their awaits.
//
// Some callers name the sender's operation send(text, conversationID); it is sendMessage here.
class DefaultPromptSuggestionExecutor final : public PromptSuggestionExecuting {
 public:
  explicit DefaultPromptSuggestionExecutor(std::weak_ptr<kernel_core::KernelCoreContainer> kernel);

  platform::async::Task<void> execute(provider_prompt_suggestion::PromptSuggestion suggestion,
                                      std::function<void()> onPickProjectFolder) override;

 private:
  const std::weak_ptr<kernel_core::KernelCoreContainer> kernel_;
};

}  // namespace kivo::provider_prompt_suggestion_executor

#pragma once

#include <functional>

#include "Platform/Async/Task.hpp"
#include "ProviderPromptSuggestion/PromptSuggestion.hpp"

namespace kivo::provider_prompt_suggestion_executor {

// Runs a suggestion the user chose: its action, the owning plugin's enabling when it asks for it,
// and its prompt as the next message. Main actor only; never fails.
class PromptSuggestionExecuting {
 public:
  virtual ~PromptSuggestionExecuting() = default;
  // `onPickProjectFolder` lets the user pick a project folder, for suggestions that ask for one.
  virtual platform::async::Task<void> execute(provider_prompt_suggestion::PromptSuggestion suggestion,
                                              std::function<void()> onPickProjectFolder) = 0;
};

}  // namespace kivo::provider_prompt_suggestion_executor

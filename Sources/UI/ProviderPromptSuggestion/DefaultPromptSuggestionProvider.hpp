#pragma once

#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderPromptSuggestion/PromptSuggestionProviding.hpp"

namespace kivo::provider_prompt_suggestion {

// The suggestion registry every kernel holds, in memory only; observers are held weakly.
class DefaultPromptSuggestionProvider final : public PromptSuggestionProviding {
 public:
  const std::vector<PromptSuggestion>& suggestions() const override { return allSuggestions_; }
  [[nodiscard]] std::shared_ptr<PromptSuggestionProvidingObserverHandle> observe(Observer callback) override;
  void registerSuggestion(PromptSuggestion suggestion) override;
  void unregister(const std::string& id) override;
  void removeAll() override;

 private:
  void publish(std::vector<PromptSuggestion> suggestions);

  std::vector<PromptSuggestion> allSuggestions_;
  platform::observation::WeakObserverList<PromptSuggestionProvidingEvent> observers_;
};

}  // namespace kivo::provider_prompt_suggestion

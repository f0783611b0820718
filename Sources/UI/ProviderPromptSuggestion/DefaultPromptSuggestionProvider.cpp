#include "ProviderPromptSuggestion/DefaultPromptSuggestionProvider.hpp"

#include <algorithm>
#include <utility>

#include "KivoUICore/ContributionList.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::provider_prompt_suggestion {

using platform::async::assertMainActor;

namespace {

std::vector<PromptSuggestion> without(const std::vector<PromptSuggestion>& suggestions, const std::string& id) {
  std::vector<PromptSuggestion> kept;
  std::copy_if(suggestions.begin(), suggestions.end(), std::back_inserter(kept),
               [&](const PromptSuggestion& suggestion) { return suggestion.id != id; });
  return kept;
}

}  // namespace

std::shared_ptr<PromptSuggestionProvidingObserverHandle> DefaultPromptSuggestionProvider::observe(Observer callback) {
  assertMainActor("DefaultPromptSuggestionProvider.observe");
  return observers_.add(std::move(callback));
}

void DefaultPromptSuggestionProvider::registerSuggestion(PromptSuggestion suggestion) {
  assertMainActor("DefaultPromptSuggestionProvider.register");
  auto next = without(allSuggestions_, suggestion.id);
  next.push_back(std::move(suggestion));
  ui_core::stableSortByOrder(next);
  publish(std::move(next));
}

void DefaultPromptSuggestionProvider::unregister(const std::string& id) {
  assertMainActor("DefaultPromptSuggestionProvider.unregister");
  publish(without(allSuggestions_, id));
}

void DefaultPromptSuggestionProvider::removeAll() {
  assertMainActor("DefaultPromptSuggestionProvider.removeAll");
  publish({});
}

void DefaultPromptSuggestionProvider::publish(std::vector<PromptSuggestion> suggestions) {
  if (suggestions == allSuggestions_) return;
  allSuggestions_ = std::move(suggestions);
  const PromptSuggestionProvidingEvent event{allSuggestions_};
  observers_.notify(event);
}

}  // namespace kivo::provider_prompt_suggestion

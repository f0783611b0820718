#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderPromptSuggestion/PromptSuggestion.hpp"

namespace kivo::provider_prompt_suggestion {

// The whole new list, in registry order.
struct PromptSuggestionProvidingEvent {
  std::vector<PromptSuggestion> suggestions;
  friend bool operator==(const PromptSuggestionProvidingEvent&, const PromptSuggestionProvidingEvent&) = default;
};

// Ends an observation on cancel(); releasing it ends it too.
using PromptSuggestionProvidingObserverHandle = platform::observation::ObservationHandle;

using NoopPromptSuggestionProvidingObserverHandle = ui_core::NoopObservationHandle;

// The suggestions plugins contribute, sorted by order. The registry filters nothing: visibility,
// style and scope are for the view that offers them. Main actor only; observers run synchronously
// inside the change and may change the registry again (a nested pass).
class PromptSuggestionProviding {
 public:
  using Observer = std::function<void(const PromptSuggestionProvidingEvent&)>;

  virtual ~PromptSuggestionProviding() = default;

  virtual const std::vector<PromptSuggestion>& suggestions() const = 0;
  [[nodiscard]] virtual std::shared_ptr<PromptSuggestionProvidingObserverHandle> observe(Observer callback) = 0;
  // Adds the suggestion or replaces the one with its id; no event when the list ends up unchanged.
  virtual void registerSuggestion(PromptSuggestion suggestion) = 0;
  virtual void unregister(const std::string& id) = 0;
  virtual void removeAll() = 0;
};

}  // namespace kivo::provider_prompt_suggestion

#pragma once

#include <optional>
#include <string>
#include <variant>

namespace kivo::provider_llm_manager {

enum class ProviderChangeReason { added, replaced, removed };

// A manager itself produces only providerChanged, appRestore and remoteModelsRefreshed; the other
// two are passed through from the callers of the select operations.
enum class ModelSelectionReason {
  userSelected,
  conversationSwitch,
  providerChanged,
  appRestore,
  remoteModelsRefreshed
};

// What the LLM manager tells its observers, synchronously on the main actor.
struct LLMManagerEvent {
  // A provider was registered for the first time, registered again under its id, or removed.
  struct ProvidersChanged {
    std::string providerID;
    ProviderChangeReason reason;
    friend bool operator==(const ProvidersChanged&, const ProvidersChanged&) = default;
  };
  // The selection changed, was first announced after start-up, or became empty (both texts absent).
  struct SelectionChanged {
    std::optional<std::string> providerID;
    std::optional<std::string> model;
    ModelSelectionReason reason;
    friend bool operator==(const SelectionChanged&, const SelectionChanged&) = default;
  };
  // A provider's model list was refreshed.
  struct ModelsRefreshed {
    std::string providerID;
    friend bool operator==(const ModelsRefreshed&, const ModelsRefreshed&) = default;
  };

  using Payload = std::variant<ProvidersChanged, SelectionChanged, ModelsRefreshed>;
  Payload payload;

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&payload);
  }

  friend bool operator==(const LLMManagerEvent&, const LLMManagerEvent&) = default;
};

}  // namespace kivo::provider_llm_manager

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Provider/SuperLLMProvider.hpp"
#include "KitLLM/Records/LLMModelID.hpp"
#include "KitLLM/Records/LLMModelInfo.hpp"
#include "ProviderLLMManager/LLMManagerEvent.hpp"
#include "ProviderLLMManager/LLMManagerObserverHandle.hpp"
#include "ProviderLLMManager/LLMModelRoute.hpp"

namespace kivo::provider_llm_manager {

// The one service through which the system reaches language models: the registry of providers,
// the persisted model selection, the route of a model id, and observers of changes. A manager is
// itself a provider: send() forwards a request to the registered provider that the request or the
// selection names. The managers of the system also implement kit_llm::LLMStreamingProviding
// (found with dynamic_cast), streaming through that same provider.
//
// The start-up registers an in-memory manager; the LLM manager plugin replaces it by unregistering
// it first and registering its own. Main actor only; only registerProvider can fail.
//
// Names: where other parts of the system describe these operations differently, this header holds:
// the selection and the provider count are methods (`selectedModelID()` also where it is read like
// a property); `register`/`unregister` are `registerProvider`/`unregisterProvider`; the model list
// of one provider is `modelsForProviderID`, so that it does not hide the provider's own `models()`.
class LLMManaging : public kit_llm::SuperLLMProvider {
 public:
  using ProviderPtr = std::shared_ptr<kit_llm::SuperLLMProvider>;
  using Observer = std::function<void(const LLMManagerEvent&)>;

  // 1. Every event emitted afterwards, until the handle is cancelled.
  [[nodiscard]] virtual std::shared_ptr<LLMManagerObserverHandle> observe(Observer observer) = 0;
  // 2. The providers in the order their ids were first registered.
  virtual std::vector<ProviderPtr> allProviders() const = 0;
  // 3. Exact lookup by the id the provider was registered under.
  virtual ProviderPtr provider(const std::string& providerID) const = 0;
  // 4. The provider of the model id's provider part, only when resolveRoute finds a route.
  virtual ProviderPtr provider(const kit_llm::LLMModelID& modelID) const;
  // 5.
  virtual std::int64_t providerCount() const = 0;
  // 6. Stores the provider under the id of its providerInfo (replacing one with the same id), emits
  //    providersChanged and reconciles the selection. An empty id throws emptyProviderID.
  virtual void registerProvider(ProviderPtr provider) = 0;
  // 7. Removes the provider, emits providersChanged and reconciles; an unknown id is ignored.
  virtual void unregisterProvider(const std::string& providerID) = 0;
  // 8.-10. The current selection; the three are empty together.
  virtual std::optional<std::string> selectedProviderID() const = 0;
  virtual std::optional<std::string> selectedModel() const = 0;
  // Default: made from selectedProviderID() and selectedModel() when both are present.
  virtual std::optional<kit_llm::LLMModelID> selectedModelID() const;
  // 11. The ids of the provider's models in list order; none for an unknown id.
  virtual std::vector<std::string> modelsForProviderID(const std::string& providerID) const = 0;
  // 12. Selects what resolveModelID gives (nothing happens when it gives none), persists it and emits
  //     selectionChanged with the reason when it differs from the previous selection.
  virtual void select(const std::string& providerID, const std::optional<std::string>& model,
                      ModelSelectionReason reason) = 0;
  // 13. The route of exactly this model id, or none. Never fails.
  virtual std::optional<LLMModelRoute> resolveRoute(const kit_llm::LLMModelID& modelID) const;
  //     Whether resolveRoute finds one, without building it (a route copies the provider's
  //     description); an override of either overrides both.
  virtual bool hasRoute(const kit_llm::LLMModelID& modelID) const;
  // 14. A valid model of a registered provider: the preferred one (even empty), else the default
  //     model, else the first listed; none when the candidate is neither listed nor the default.
  virtual std::optional<kit_llm::LLMModelID> resolveModelID(const std::string& providerID,
                                                            const std::optional<std::string>& preferredModel) const;
  // 15. Selects exactly this model id when it has a route. Default: select(provider, model, reason).
  virtual void select(const kit_llm::LLMModelID& modelID, ModelSelectionReason reason);
  // 16. Emits modelsRefreshed and reconciles the selection (reason remoteModelsRefreshed).
  virtual void notifyModelsRefreshed(const std::string& providerID) = 0;

  // Shared by every manager.
  // The route of the provider's recommended utility model (it must be listed), or none.
  std::optional<LLMModelRoute> utilityModelRoute(const std::string& providerID) const;
  // The provider's model list is read afresh on every call.
  static std::vector<std::string> modelIDs(const kit_llm::SuperLLMProvider& provider);
  static bool isModel(const std::string& modelName, const kit_llm::SuperLLMProvider& provider);
  static std::optional<kit_llm::LLMModelInfo> modelInfo(const std::string& modelName,
                                                        const kit_llm::SuperLLMProvider& provider);
};

}  // namespace kivo::provider_llm_manager

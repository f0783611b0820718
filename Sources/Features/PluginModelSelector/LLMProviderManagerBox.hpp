#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KitLLM/Records/LLMProviderInfo.hpp"
#include "Platform/Observation/ObserverMap.hpp"
#include "PluginModelSelector/ModelSelectionCapability.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::plugin_model_selector {

// The model picker's mirror of the LLM manager: the registered providers' records, each
// provider's models and the model in effect (as the selection capability decides it). It re-reads
// everything on every event of the LLM manager, then tells its observers. The conversation events
// that can change the model in effect (created, selected, deleted, updated, providerChanged,
// listChanged) change no provider or model list: on those it reads the model in effect again and
// tells its observers only when that changed, so that a client opening sessions by the thousand
// does not copy every provider's catalogue once per session. Main actor.
//
// Both observations hold the box weakly and do nothing once it is gone. The box's own observers
// stay registered until their handle is cancelled (releasing the handle does not end them).
//
// Names: other parts of the system call refresh "reload" and selectModel(id) "select(modelID:)".
class LLMProviderManagerBox : public std::enable_shared_from_this<LLMProviderManagerBox> {
 public:
  enum class Event { stateChanged };

  // Refreshed and observing both managers when it returns.
  static std::shared_ptr<LLMProviderManagerBox> make(std::shared_ptr<provider_llm_manager::LLMManaging> manager,
                                                     std::shared_ptr<ModelSelectionCapability> selection);
  // With its own selection adapter without conversations: the manager's selection is in effect.
  static std::shared_ptr<LLMProviderManagerBox> make(std::shared_ptr<provider_llm_manager::LLMManaging> manager);

  const std::shared_ptr<provider_llm_manager::LLMManaging>& manager() const noexcept { return manager_; }
  const std::shared_ptr<ModelSelectionCapability>& selection() const noexcept { return selection_; }
  const std::optional<std::string>& selectedProviderID() const noexcept { return selectedProviderID_; }
  const std::optional<std::string>& selectedModel() const noexcept { return selectedModel_; }
  const std::optional<std::string>& selectedModelID() const noexcept { return selectedModelID_; }
  using ProviderInfos = std::vector<kit_llm::LLMProviderInfo>;
  using ModelIDs = std::map<std::string, std::vector<std::string>>;
  using ModelInfos = std::map<std::string, std::vector<kit_llm::LLMModelInfo>>;
  const ProviderInfos& providerInfos() const noexcept { return *providerInfos_; }
  const ModelIDs& modelIDs() const noexcept { return *modelIDs_; }
  const ModelInfos& modelInfos() const noexcept { return *modelInfos_; }
  // The same lists for a reader that keeps them (the model selector's view model), shared instead
  // of copied: each refresh puts new lists in their place and never changes those handed out.
  const std::shared_ptr<const ProviderInfos>& sharedProviderInfos() const noexcept { return providerInfos_; }
  const std::shared_ptr<const ModelIDs>& sharedModelIDs() const noexcept { return modelIDs_; }
  const std::shared_ptr<const ModelInfos>& sharedModelInfos() const noexcept { return modelInfos_; }

  // Re-reads the selection, the providers and their models, then calls every observer.
  void refresh();
  // While held, an event of the LLM manager only marks the box out of date (a kernel's start
  // registers its providers one by one, and each would re-read every provider's catalogue);
  // releasing refreshes once when an event came meanwhile. Conversation events are not held.
  void holdRefreshes() noexcept { held_ = true; }
  void releaseRefreshes();
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(
      std::function<void(const Event&)> callback) {
    return observers_.add(std::move(callback));
  }

  std::optional<kit_llm::LLMProviderInfo> providerInfo(const std::string& providerID) const;
  std::vector<std::string> modelIDs(const std::string& providerID) const;
  // The raw value of the manager's resolved model of the pair.
  std::optional<std::string> modelID(const std::string& providerID, const std::string& model) const;
  // None for a text that is no model id, without asking the manager.
  std::optional<provider_llm_manager::LLMModelRoute> resolveRoute(const std::string& rawModelID) const;
  // The registered provider when it downloads its models.
  std::shared_ptr<kit_llm::LLMModelDownloadProviding> downloadProvider(const std::string& providerID) const;
  void select(const std::string& providerID, const std::string& model) { selection_->select(providerID, model); }
  void selectModel(const std::string& rawModelID) { selection_->selectModel(rawModelID); }

 private:
  LLMProviderManagerBox(std::shared_ptr<provider_llm_manager::LLMManaging> manager,
                        std::shared_ptr<ModelSelectionCapability> selection)
      : manager_(std::move(manager)), selection_(std::move(selection)) {}
  void startObserving();
  // Re-reads the model in effect; calls every observer when it changed.
  void refreshSelection();
  // The three names of the model in effect, from one resolution of it.
  void takeSelection(const std::optional<kit_llm::LLMModelID>& effective);

  std::shared_ptr<provider_llm_manager::LLMManaging> manager_;
  std::shared_ptr<ModelSelectionCapability> selection_;
  bool held_ = false;
  bool missedEvent_ = false;
  // The conversation whose selection the model in effect was last read for, until the next event of
  // either manager: the `created` event that follows a new conversation's selection changes nothing.
  std::optional<platform::foundation::UUID> selectionJustHandled_;
  std::optional<std::string> selectedProviderID_;
  std::optional<std::string> selectedModel_;
  std::optional<std::string> selectedModelID_;
  std::shared_ptr<const ProviderInfos> providerInfos_ = std::make_shared<const ProviderInfos>();
  std::shared_ptr<const ModelIDs> modelIDs_ = std::make_shared<const ModelIDs>();
  std::shared_ptr<const ModelInfos> modelInfos_ = std::make_shared<const ModelInfos>();
  std::shared_ptr<provider_llm_manager::LLMManagerObserverHandle> observer_;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> conversationObserver_;
  platform::observation::ObserverMap<Event> observers_;
};

}  // namespace kivo::plugin_model_selector

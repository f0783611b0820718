#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::platform::log {
class Logger;
}

namespace kivo::provider_llm_manager {

// The one implementation of the LLM manager, shared by the start-up's in-memory manager and the
// LLM manager plugin's, which differ only in where they log: the provider table in registration
// order, the model selection restored from and persisted to the user defaults, observers, and the
// routing of each request (send or stream) to a registered provider.
//
// The selection is repaired whenever providers come, go or refresh their models; a selection
// restored at start-up is announced (`appRestore`) at the first registration that lets it be
// settled. Main actor only; observers run synchronously and may call back into the manager.
// Made with std::make_shared only: a request in flight keeps its manager alive.
class RoutingLLMManager : public LLMManaging,
                          public kit_llm::LLMStreamingProviding,
                          public std::enable_shared_from_this<RoutingLLMManager> {
 public:
  // As a provider: "llm-provider-manager", a local provider named "LLM Manager" without models or
  // key; requests are routed.
  std::string id() const override;
  kit_llm::LLMProviderInfo providerInfo() const override;
  std::vector<kit_llm::LLMModelInfo> models() const override { return {}; }
  platform::async::Task<kit_llm::LLMResponse> send(kit_llm::LLMRequest request) override;
  platform::async::Task<kit_llm::LLMResponse> stream(kit_llm::LLMRequest request, ChunkHandler onChunk) override;

  [[nodiscard]] std::shared_ptr<LLMManagerObserverHandle> observe(Observer observer) override;
  std::vector<ProviderPtr> allProviders() const override;
  ProviderPtr provider(const std::string& providerID) const override;
  using LLMManaging::provider;
  std::int64_t providerCount() const override { return static_cast<std::int64_t>(providers_.size()); }
  void registerProvider(ProviderPtr provider) override;
  void unregisterProvider(const std::string& providerID) override;
  std::optional<std::string> selectedProviderID() const override;
  std::optional<std::string> selectedModel() const override;
  std::optional<kit_llm::LLMModelID> selectedModelID() const override { return selectedModelID_; }
  std::vector<std::string> modelsForProviderID(const std::string& providerID) const override;
  void select(const std::string& providerID, const std::optional<std::string>& model,
              ModelSelectionReason reason) override;
  void select(const kit_llm::LLMModelID& modelID, ModelSelectionReason reason) override;
  void notifyModelsRefreshed(const std::string& providerID) override;

 protected:
  // Where a manager logs: its logger and its log prefix (the class's SuperLog prefix).
  struct LogIdentity {
    const platform::log::Logger& logger;
    std::string (*prefix)();
  };
  // Reads the selection from LLMManagerUserDefaults::store(); emits and writes nothing.
  explicit RoutingLLMManager(LogIdentity log);

 private:
  // Callbacks are shared so that a broadcast runs the registered callback itself, not a copy.
  using ObserverTable = std::unordered_map<platform::foundation::UUID, std::shared_ptr<Observer>>;
  struct SendTarget {
    ProviderPtr provider;
    std::optional<std::string> model;
  };

  void reconcileSelection(bool force, std::optional<ModelSelectionReason> reason);
  void persistSelection();
  void broadcast(const LLMManagerEvent& event) const;
  SendTarget resolveSendTarget(const std::optional<std::string>& providerID,
                               const std::optional<kit_llm::LLMModelID>& modelID) const;
  // Resolves the target and builds the request forwarded to it.
  std::pair<ProviderPtr, kit_llm::LLMRequest> forwardedRequest(kit_llm::LLMRequest request) const;

  LogIdentity log_;
  std::unordered_map<std::string, ProviderPtr> providers_;
  std::vector<std::string> providerOrder_;
  std::optional<kit_llm::LLMModelID> selectedModelID_;
  std::optional<std::string> legacySelectedProviderID_;
  std::optional<std::string> legacySelectedModel_;
  bool pendingRestoreBroadcast_ = false;
  // Shared with the observer handles, which hold it weakly.
  std::shared_ptr<ObserverTable> observers_;
};

}  // namespace kivo::provider_llm_manager

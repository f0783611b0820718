#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "Platform/Observation/WeakObserverList.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::plugin_llm_provider_settings {

// One subscription of a settings model; releasing it (or cancelling) ends it.
using SettingsSubscription = std::shared_ptr<platform::observation::ObservationHandle>;

// The download operations of one local provider, for the local-model settings. Each forwards
// unchanged to the provider's downloader. Main actor.
class ModelDownloadCapability {
 public:
  virtual ~ModelDownloadCapability() = default;
  virtual kit_llm::LLMModelDownloadState downloadState() const = 0;
  // The current state at once, then every change (possibly off the main actor).
  [[nodiscard]] virtual kit_llm::LLMModelDownloadSubscription subscribeDownloadState(
      std::function<void(const kit_llm::LLMModelDownloadState&)> onState) = 0;
  virtual std::filesystem::path modelsDirectory() const = 0;
  virtual platform::async::Task<void> download(std::string modelID) = 0;
  virtual void pauseDownload() = 0;
  virtual platform::async::Task<void> resumeDownload() = 0;
  virtual void cancelDownload() = 0;
  virtual void deleteModel(const std::string& modelID) = 0;  // can fail
  virtual void setSpeedLimit(std::optional<std::int64_t> bytesPerSecond) = 0;
  virtual void refreshDownloadState() = 0;
};

class ModelDownloadCapabilityAdapter final : public ModelDownloadCapability {
 public:
  explicit ModelDownloadCapabilityAdapter(std::shared_ptr<kit_llm::LLMModelDownloadProviding> downloader)
      : downloader_(std::move(downloader)) {}

  kit_llm::LLMModelDownloadState downloadState() const override { return downloader_->downloadState(); }
  kit_llm::LLMModelDownloadSubscription subscribeDownloadState(
      std::function<void(const kit_llm::LLMModelDownloadState&)> onState) override {
    return downloader_->subscribeDownloadState(std::move(onState));
  }
  std::filesystem::path modelsDirectory() const override { return downloader_->modelsDirectory(); }
  platform::async::Task<void> download(std::string modelID) override {
    return downloader_->downloadModel(std::move(modelID));
  }
  void pauseDownload() override { downloader_->pauseDownload(); }
  platform::async::Task<void> resumeDownload() override { return downloader_->resumeDownload(); }
  void cancelDownload() override { downloader_->cancelDownload(); }
  void deleteModel(const std::string& modelID) override { downloader_->deleteModel(modelID); }
  void setSpeedLimit(std::optional<std::int64_t> bytesPerSecond) override {
    downloader_->setDownloadSpeedLimit(bytesPerSecond);
  }
  void refreshDownloadState() override { downloader_->refreshDownloadedModels(); }

  const std::shared_ptr<kit_llm::LLMModelDownloadProviding>& downloader() const noexcept { return downloader_; }

 private:
  std::shared_ptr<kit_llm::LLMModelDownloadProviding> downloader_;
};

// The settings models' narrow view of the LLM manager and the user-defined provider store.
// Main actor.
class ProviderSettingsCapability {
 public:
  using ProviderPtr = std::shared_ptr<kit_llm::SuperLLMProvider>;
  using Configuration = plugin_llm_manager::UserDefinedCloudProviderConfiguration;

  virtual ~ProviderSettingsCapability() = default;

  // In registration order.
  virtual std::vector<ProviderPtr> allProviders() const = 0;
  virtual ProviderPtr provider(const std::string& providerID) const = 0;
  // The selection's raw value.
  virtual std::optional<std::string> selectedModelID() const = 0;
  virtual std::optional<kit_llm::LLMModelID> modelID(const std::string& providerID, const std::string& model) const = 0;
  // Selects the resolved model (reason userSelected); nothing when it does not resolve.
  virtual void selectModel(const std::string& providerID, const std::string& model) = 0;
  // The provider's refresh, then the manager's models-refreshed notice; nothing for an unknown id.
  // A failing refresh passes its error on and notifies nothing.
  virtual platform::async::Task<void> refreshModels(std::string providerID) = 0;
  virtual std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> userProviderStore() const = 0;
  // The current list of user-defined configurations at once, then every new list; without a store
  // one empty list and nothing after it.
  [[nodiscard]] virtual SettingsSubscription observeCustomProviders(
      std::function<void(const std::vector<Configuration>&)> observer) = 0;
  virtual bool isCustomProvider(const std::string& providerID) const = 0;
  virtual std::optional<Configuration> configuration(const std::string& providerID) const = 0;
  // The store's removal (a failure passes on); nothing without a store.
  virtual void removeCustomProvider(const std::string& providerID) = 0;
  // A new adapter over the provider when it downloads its models, else none.
  virtual std::shared_ptr<ModelDownloadCapability> downloadCapability(const std::string& providerID) const = 0;
  // The provider ids of the manager's models-refreshed events.
  [[nodiscard]] virtual SettingsSubscription observeModelsRefreshed(
      std::function<void(const std::string&)> observer) = 0;
  // The manager's selection changes.
  [[nodiscard]] virtual SettingsSubscription observeSelectionChanged(std::function<void()> observer) = 0;

  // The provider's key operations, off the main actor and one at a time in the order asked (the key
  // work of the pages waits for a keychain that does not answer, never the main thread). A stored
  // key's text never leaves the key queue: the pages learn only whether there is one.
  // Whether a key is stored (false when there is none or no such provider); throws when the
  // keychain could not be read. While `wanted` is false when its turn comes the read is not made:
  // none then.
  using ReadWanted = std::shared_ptr<const std::atomic<bool>>;
  virtual platform::async::Task<std::optional<bool>> hasAPIKey(std::string providerID, ReadWanted wanted) = 0;
  // The provider's setAPIKey, which reports no failure, then a read-back in the same job: whether
  // the stored key is now exactly `key`. False without a provider; throws when the read-back failed.
  virtual platform::async::Task<bool> writeAPIKey(std::string providerID, std::string key) = 0;
  // The provider's deleteAPIKey, then a read-back in the same job: whether no key is stored now.
  // True without a provider; throws when the read-back failed.
  virtual platform::async::Task<bool> deleteAPIKey(std::string providerID) = 0;
};

// Forwards to the manager and the store, and repeats two of the manager's events through its own
// subjects. The manager observation captures only the subjects, so it never reaches a released
// adapter; the adapter ends it when it goes.
class ProviderSettingsCapabilityAdapter final : public ProviderSettingsCapability {
 public:
  ProviderSettingsCapabilityAdapter(std::shared_ptr<provider_llm_manager::LLMManaging> manager,
                                    std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store);
  ~ProviderSettingsCapabilityAdapter() override;
  ProviderSettingsCapabilityAdapter(const ProviderSettingsCapabilityAdapter&) = delete;
  ProviderSettingsCapabilityAdapter& operator=(const ProviderSettingsCapabilityAdapter&) = delete;

  std::vector<ProviderPtr> allProviders() const override { return manager_->allProviders(); }
  ProviderPtr provider(const std::string& providerID) const override { return manager_->provider(providerID); }
  std::optional<std::string> selectedModelID() const override;
  std::optional<kit_llm::LLMModelID> modelID(const std::string& providerID, const std::string& model) const override {
    return manager_->resolveModelID(providerID, model);
  }
  void selectModel(const std::string& providerID, const std::string& model) override;
  platform::async::Task<void> refreshModels(std::string providerID) override;
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> userProviderStore() const override {
    return store_;
  }
  SettingsSubscription observeCustomProviders(
      std::function<void(const std::vector<Configuration>&)> observer) override;
  bool isCustomProvider(const std::string& providerID) const override;
  std::optional<Configuration> configuration(const std::string& providerID) const override;
  void removeCustomProvider(const std::string& providerID) override;
  std::shared_ptr<ModelDownloadCapability> downloadCapability(const std::string& providerID) const override;
  SettingsSubscription observeModelsRefreshed(std::function<void(const std::string&)> observer) override {
    return modelsUpdated_->add(std::move(observer));
  }
  SettingsSubscription observeSelectionChanged(std::function<void()> observer) override {
    return selectionChanged_->add(std::move(observer));
  }
  platform::async::Task<std::optional<bool>> hasAPIKey(std::string providerID, ReadWanted wanted) override;
  platform::async::Task<bool> writeAPIKey(std::string providerID, std::string key) override;
  platform::async::Task<bool> deleteAPIKey(std::string providerID) override;

 private:
  std::shared_ptr<provider_llm_manager::LLMManaging> manager_;
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store_;
  std::shared_ptr<platform::observation::WeakObserverList<std::string>> modelsUpdated_;
  std::shared_ptr<platform::observation::WeakObserverList<>> selectionChanged_;
  std::shared_ptr<provider_llm_manager::LLMManagerObserverHandle> observer_;
};

}  // namespace kivo::plugin_llm_provider_settings

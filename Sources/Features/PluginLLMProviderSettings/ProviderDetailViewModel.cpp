#include "PluginLLMProviderSettings/ProviderDetailViewModel.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Unicode/Whitespace.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"

namespace kivo::plugin_llm_provider_settings {

using platform::async::Task;

std::shared_ptr<ProviderDetailViewModel> ProviderDetailViewModel::make(
    std::shared_ptr<ProviderSettingsCapability> capability, std::string providerID,
    std::shared_ptr<ProviderModelDownloadViewModel> downloadViewModel) {
  std::shared_ptr<ProviderDetailViewModel> model(
      new ProviderDetailViewModel(std::move(capability), std::move(providerID), std::move(downloadViewModel)));
  model->subscribe();
  return model;
}

ProviderDetailViewModel::ProviderDetailViewModel(std::shared_ptr<ProviderSettingsCapability> capability,
                                                 std::string providerID,
                                                 std::shared_ptr<ProviderModelDownloadViewModel> downloadViewModel)
    : providerID_(std::move(providerID)),
      downloadViewModel_(std::move(downloadViewModel)),
      capability_(std::move(capability)) {
  // The provider's record and whether it is user-defined come with the list that subscribe()'s
  // first observation delivers at once.
  selectedModelID_ = capability_->selectedModelID();
  downloadCapability_ = capability_->downloadCapability(providerID_);
  savedAPIKey_ = readBackKey();
  apiKey_ = savedAPIKey_;
}

void ProviderDetailViewModel::reloadProvider() {
  const auto provider = capability_->provider(providerID_);
  if (!provider) {
    publish(displayName_, providerID_);
    publish(providerDescription_, std::string());
    publish(websiteURL_, std::nullopt);
    publish(isLocal_, false);
    publish(models_, std::vector<kit_llm::LLMModelInfo>());
    return;
  }
  const auto info = provider->providerInfo();
  publish(displayName_, info.displayName);
  publish(providerDescription_, info.description);
  publish(websiteURL_, info.websiteURL);
  publish(isLocal_, info.isLocal);
  publish(models_, provider->models());
}

void ProviderDetailViewModel::subscribe() {
  const std::weak_ptr<ProviderDetailViewModel> weak = shared_from_this();
  customSubscription_ =
      capability_->observeCustomProviders([weak](const std::vector<ProviderSettingsCapability::Configuration>& list) {
        const auto self = weak.lock();
        if (!self) return;
        self->reloadProvider();
        const bool custom =
            std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.id == self->providerID_; });
        self->publish(self->isCustomProvider_, custom);
      });
  modelsSubscription_ = capability_->observeModelsRefreshed([weak](const std::string& providerID) {
    const auto self = weak.lock();
    if (!self || providerID != self->providerID_) return;
    const auto provider = self->capability_->provider(self->providerID_);
    self->publish(self->models_, provider ? provider->models() : std::vector<kit_llm::LLMModelInfo>());
  });
  selectionSubscription_ = capability_->observeSelectionChanged([weak] {
    if (const auto self = weak.lock()) self->publish(self->selectedModelID_, self->capability_->selectedModelID());
  });
}

std::string ProviderDetailViewModel::readBackKey() const {
  const auto provider = capability_->provider(providerID_);
  return provider ? provider->apiKey() : std::string();
}

void ProviderDetailViewModel::saveAPIKey() {
  const auto key = platform::unicode::trimWhitespaceAndNewlines(apiKey_);
  if (key.empty()) return;
  // The write that swallows its failure: the read-back tells whether it took.
  if (const auto provider = capability_->provider(providerID_)) provider->setAPIKey(key);
  if (readBackKey() == key) {
    publish(savedAPIKey_, key);
    publish(apiKey_, key);
    publish(apiKeySaveError_, std::nullopt);
    return;
  }
  publish(apiKeySaveError_, providerSettingsLocalized(saveFailureKey, saveFailureDefault));
}

void ProviderDetailViewModel::deleteAPIKey() {
  if (const auto provider = capability_->provider(providerID_)) provider->deleteAPIKey();
  if (!readBackKey().empty()) {
    publish(apiKeySaveError_, providerSettingsLocalized(deleteFailureKey, deleteFailureDefault));
    return;
  }
  publish(savedAPIKey_, std::string());
  publish(apiKey_, std::string());
  publish(apiKeySaveError_, std::nullopt);
}

bool ProviderDetailViewModel::supportsModelRefresh() const {
  const auto provider = capability_->provider(providerID_);
  return provider && provider->supportsModelRefresh();
}

Task<void> ProviderDetailViewModel::refreshModels() {
  if (!supportsModelRefresh() || isRefreshingModels_) co_return;
  const auto keepAlive = shared_from_this();
  publish(isRefreshingModels_, true);
  publish(modelRefreshError_, std::nullopt);
  std::optional<std::string> failure;
  try {
    co_await capability_->refreshModels(providerID_);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) publish(modelRefreshError_, std::move(failure));
  publish(isRefreshingModels_, false);
}

void ProviderDetailViewModel::selectModel(const std::string& modelID) {
  if (!capability_->modelID(providerID_, modelID)) return;
  capability_->selectModel(providerID_, modelID);
  publish(selectedModelID_, capability_->selectedModelID());
}

bool ProviderDetailViewModel::isModelSelected(const std::string& modelID) const {
  const auto candidate = capability_->modelID(providerID_, modelID);
  return candidate && selectedModelID_ == candidate->rawValue();
}

void ProviderDetailViewModel::removeCustomProvider() {
  publish(customProviderRemoveError_, std::nullopt);
  if (!capability_->userProviderStore()) return;
  try {
    capability_->removeCustomProvider(providerID_);
  } catch (const std::exception& error) {
    publish(customProviderRemoveError_, std::string(error.what()));
  }
}

std::shared_ptr<CustomCloudProviderEditor> ProviderDetailViewModel::makeEditor() const {
  auto store = capability_->userProviderStore();
  if (!store) return nullptr;
  return std::make_shared<CustomCloudProviderEditor>(std::move(store), capability_->configuration(providerID_));
}

}  // namespace kivo::plugin_llm_provider_settings

/*
 * Keeps the published state of one provider's pane in step with the capability. Subscriptions
 * bring in changes to the provider, its models and the selection, while user actions go out
 * through the capability and publish their outcome when done. Key work runs in spawned tasks that
 * hold the model only weakly, so a closed pane can be freed and a late result is dropped.
 * readWanted_ links the key read to the pane's visibility: its value says whether the read is
 * still wanted, and its pointer identifies the read that is running.
 */
#include "PluginLLMProviderSettings/ProviderDetailViewModel.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"

namespace kivo::plugin_llm_provider_settings {

using platform::async::Task;

std::shared_ptr<ProviderDetailViewModel> ProviderDetailViewModel::make(
    std::shared_ptr<ProviderSettingsCapability> capability, std::string providerID,
    std::shared_ptr<ProviderModelDownloadViewModel> downloadViewModel) {
  // The constructor is private, so make_shared cannot reach it. Subscribing and reading wait until
  // the shared_ptr owns the model, because shared_from_this() throws before that and
  // weak_from_this() would be empty.
  std::shared_ptr<ProviderDetailViewModel> model(
      new ProviderDetailViewModel(std::move(capability), std::move(providerID), std::move(downloadViewModel)));
  model->subscribe();
  model->readKey();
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
}

void ProviderDetailViewModel::reloadProvider() {
  const auto provider = capability_->provider(providerID_);
  // A provider that no longer resolves leaves the pane with its id as the name and the rest blank,
  // so nothing of the old record lingers.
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
  // The callbacks hold the model weakly. The model owns the subscriptions, so a strong capture
  // could keep it alive through its own callbacks.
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
    // The event is raised for other providers too, so their refreshes are ignored here.
    if (!self || providerID != self->providerID_) return;
    const auto provider = self->capability_->provider(self->providerID_);
    self->publish(self->models_, provider ? provider->models() : std::vector<kit_llm::LLMModelInfo>());
  });
  selectionSubscription_ = capability_->observeSelectionChanged([weak] {
    if (const auto self = weak.lock()) self->publish(self->selectedModelID_, self->capability_->selectedModelID());
  });
}

void ProviderDetailViewModel::readKey() {
  // A read is already on record, so it is marked as wanted again rather than joined by a second
  // one. This covers a pane that leaves and returns before the read has begun.
  if (readWanted_) {
    readWanted_->store(true);
    return;
  }
  readWanted_ = std::make_shared<std::atomic<bool>>(true);
  publish(keyState_, KeyState::reading);
  platform::async::spawn([weak = weak_from_this(), capability = capability_, id = providerID_,
                          wanted = readWanted_]() -> Task<void> {
    // Three outcomes are told apart: a value says whether a key is stored, an empty optional means
    // the read was left out, and an exception means the keychain could not be read.
    std::optional<bool> stored;
    bool failed = false;
    try {
      auto reading = capability->hasAPIKey(id, wanted);
      stored = co_await std::move(reading);
    } catch (...) {
      failed = true;
    }
    const auto self = weak.lock();
    // The result counts only if the model still exists and this read is still the one on record.
    if (!self || self->readWanted_ != wanted) co_return;
    // Cleared before any restart: readKey() would otherwise take this finished read for a running
    // one, set its flag and start nothing, leaving the pane at reading.
    self->readWanted_.reset();
    if (failed) {
      self->publish(self->keyState_, KeyState::unreadable);
      co_return;
    }
    // keyState_ stays at reading here, which is what lets keyShown() start the read again later.
    if (!stored) {
      // Left out while the pane was off screen; it may have come back since.
      if (self->isShown_) self->readKey();
      co_return;
    }
    self->publish(self->hasStoredAPIKey_, *stored);
    self->publish(self->keyState_, KeyState::read);
  });
}

void ProviderDetailViewModel::keyShown() {
  isShown_ = true;
  // Only an unfinished read is taken up again. A key already read, or a keychain found unreadable,
  // is not asked for again when the pane returns.
  if (keyState_ == KeyState::reading) readKey();
}

void ProviderDetailViewModel::keyHidden() {
  isShown_ = false;
  // The read stays on record with its flag lowered, so a quick return can raise the same flag
  // again.
  if (readWanted_) readWanted_->store(false);
}

void ProviderDetailViewModel::changeKey(std::function<Task<bool>()> change, std::function<void(ProviderDetailViewModel&, bool)> finish) {
  // Set before the task is spawned, so a second save or delete is refused from this moment on. The
  // busy flag falls before finish runs, and an exception from the change counts as not taken.
  publish(isChangingKey_, true);
  platform::async::spawn([weak = weak_from_this(), change = std::move(change), finish = std::move(finish)]() -> Task<void> {
    bool took = false;
    try {
      auto changing = change();
      took = co_await std::move(changing);
    } catch (...) {
      took = false;
    }
    const auto self = weak.lock();
    if (!self) co_return;
    self->publish(self->isChangingKey_, false);
    finish(*self, took);
  });
}

void ProviderDetailViewModel::keyChanged(bool stored) {
  publish(hasStoredAPIKey_, stored);
  publish(apiKey_, std::string());
  publish(isAPIKeyRevealed_, false);
  publish(apiKeySaveError_, std::nullopt);
  // A change that took also settles the key state, even when an earlier read had ended as
  // unreadable.
  publish(keyState_, KeyState::read);
}

void ProviderDetailViewModel::saveAPIKey() {
  auto key = platform::unicode::trimWhitespaceAndNewlines(apiKey_);
  // A field holding only spaces or line breaks trims to empty and ends here, with no error shown.
  if (key.empty() || isChangingKey_) return;
  // The write that swallows its failure, with the read-back that tells whether it took.
  auto write = [capability = capability_, id = providerID_, key = std::move(key)] { return capability->writeAPIKey(id, key); };
  changeKey(std::move(write), [](ProviderDetailViewModel& self, bool took) {
    if (took) {
      self.keyChanged(true);
      return;
    }
    // The typed key stays in the field after a failure, so the user can try again without retyping
    // it.
    self.publish(self.apiKeySaveError_, providerSettingsLocalized(saveFailureKey, saveFailureDefault));
  });
}

void ProviderDetailViewModel::deleteAPIKey() {
  if (isChangingKey_) return;
  auto remove = [capability = capability_, id = providerID_] { return capability->deleteAPIKey(id); };
  changeKey(std::move(remove), [](ProviderDetailViewModel& self, bool took) {
    if (took) {
      self.keyChanged(false);
      return;
    }
    // hasStoredAPIKey_ is left as it was, since the delete did not take.
    self.publish(self.apiKeySaveError_, providerSettingsLocalized(deleteFailureKey, deleteFailureDefault));
  });
}

bool ProviderDetailViewModel::supportsModelRefresh() const {
  const auto provider = capability_->provider(providerID_);
  return provider && provider->supportsModelRefresh();
}

Task<void> ProviderDetailViewModel::refreshModels() {
  if (!supportsModelRefresh() || isRefreshingModels_) co_return;
  // The coroutine uses members after the await, so it holds the model alive until the refresh
  // ends.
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
  // A model id that does not resolve for this provider is ignored and the selection stays.
  if (!capability_->modelID(providerID_, modelID)) return;
  capability_->selectModel(providerID_, modelID);
  // The selection is read back instead of assumed from modelID: selectedModelID_ holds the raw
  // value of a resolved id, the form isModelSelected() compares with.
  publish(selectedModelID_, capability_->selectedModelID());
}

bool ProviderDetailViewModel::isModelSelected(const std::string& modelID) const {
  const auto candidate = capability_->modelID(providerID_, modelID);
  return candidate && selectedModelID_ == candidate->rawValue();
}

void ProviderDetailViewModel::removeCustomProvider() {
  // The error of an earlier attempt goes first, even when there is no store and nothing else
  // happens.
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

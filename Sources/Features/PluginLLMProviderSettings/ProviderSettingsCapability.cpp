/*
 * Connects the settings models to the LLM manager and to an optional store of user-defined
 * providers. Manager events come in through one observation and go out again through two observer
 * lists, while custom-provider calls fall back to an empty answer when there is no store. Key
 * operations look the provider up first, then run as a single job on the user key queue, which
 * returns only a flag and never the key. Jobs and coroutines hold their own shared pointers, so
 * they do not depend on the adapter staying alive while they wait.
 */
#include "PluginLLMProviderSettings/ProviderSettingsCapability.hpp"

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::plugin_llm_provider_settings {

using platform::async::Task;
using provider_llm_manager::LLMManagerEvent;

namespace {

// A store observation as a settings subscription.
class StoreSubscription final : public platform::observation::ObservationHandle {
 public:
  explicit StoreSubscription(plugin_llm_manager::UserDefinedCloudProviderStore::Observation observation)
      : observation_(std::move(observation)) {}
  void cancel() override {
    // The flag records a cancel made through this handle, which is what `isCancelled` reports.
    cancelled_ = true;
    observation_.cancel();
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  plugin_llm_manager::UserDefinedCloudProviderStore::Observation observation_;
  bool cancelled_ = false;
};

}  // namespace

ProviderSettingsCapabilityAdapter::ProviderSettingsCapabilityAdapter(
    std::shared_ptr<provider_llm_manager::LLMManaging> manager,
    std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store)
    : manager_(std::move(manager)),
      store_(std::move(store)),
      modelsUpdated_(std::make_shared<platform::observation::WeakObserverList<std::string>>()),
      selectionChanged_(std::make_shared<platform::observation::WeakObserverList<>>()) {
  // The lists are created in the initializer list above, so they exist before the first event can
  // arrive. Events of other kinds are ignored.
  observer_ = manager_->observe([modelsUpdated = modelsUpdated_, selectionChanged = selectionChanged_](
                                    const LLMManagerEvent& event) {
    if (event.as<LLMManagerEvent::SelectionChanged>()) selectionChanged->notify();
    if (const auto* refreshed = event.as<LLMManagerEvent::ModelsRefreshed>()) {
      modelsUpdated->notify(refreshed->providerID);
    }
  });
}

ProviderSettingsCapabilityAdapter::~ProviderSettingsCapabilityAdapter() {
  if (observer_) observer_->cancel();
}

std::optional<std::string> ProviderSettingsCapabilityAdapter::selectedModelID() const {
  const auto selected = manager_->selectedModelID();
  if (!selected) return std::nullopt;
  return selected->rawValue();
}

void ProviderSettingsCapabilityAdapter::selectModel(const std::string& providerID, const std::string& model) {
  // A model that does not resolve leaves the current selection as it is, and the caller is not
  // told.
  if (const auto id = manager_->resolveModelID(providerID, model)) {
    manager_->select(*id, provider_llm_manager::ModelSelectionReason::userSelected);
  }
}

Task<void> ProviderSettingsCapabilityAdapter::refreshModels(std::string providerID) {
  platform::async::assertMainActor("ProviderSettingsCapabilityAdapter::refreshModels");
  // A local copy keeps the manager alive across the wait, and nothing after the wait reads a
  // member, so the adapter may be released while a refresh is running.
  const auto manager = manager_;
  const auto provider = manager->provider(providerID);
  if (!provider) co_return;
  co_await provider->refreshModels();
  // Reached only when the refresh did not throw, so observers are never told of a refresh that
  // failed.
  manager->notifyModelsRefreshed(providerID);
}

SettingsSubscription ProviderSettingsCapabilityAdapter::observeCustomProviders(
    std::function<void(const std::vector<Configuration>&)> observer) {
  if (!store_) {
    // The observer is called before this function returns, so the caller must be ready for it by
    // then. The handle returned is not null and can be cancelled like a real one.
    observer({});
    return std::make_shared<ui_core::NoopObservationHandle>();
  }
  return std::make_shared<StoreSubscription>(store_->observeConfigurations(std::move(observer)));
}

bool ProviderSettingsCapabilityAdapter::isCustomProvider(const std::string& providerID) const {
  return store_ && store_->containsConfiguration(providerID);
}

std::optional<ProviderSettingsCapability::Configuration> ProviderSettingsCapabilityAdapter::configuration(
    const std::string& providerID) const {
  platform::async::assertMainActor("ProviderSettingsCapabilityAdapter::configuration");
  // The store hands out a pointer to its own entry; the caller gets a copy, which later changes to
  // the store cannot affect.
  const auto* found = store_ ? store_->configuration(providerID) : nullptr;
  if (!found) return std::nullopt;
  return *found;
}

void ProviderSettingsCapabilityAdapter::removeCustomProvider(const std::string& providerID) {
  if (store_) store_->deleteConfiguration(providerID);
}

Task<std::optional<bool>> ProviderSettingsCapabilityAdapter::hasAPIKey(std::string providerID, ReadWanted wanted) {
  const auto provider = manager_->provider(providerID);
  // An unknown provider answers false rather than none, because none is kept for a read that was
  // skipped.
  if (!provider) co_return false;
  // The provider's own presence check takes a keychain that failed for one without a key, so the
  // key is read (a failure throws) and only whether there is one goes back.
  // Named before the co_await: GCC 12 destroys the captures of a lambda written inside a co_await
  // expression twice.
  auto read = [provider, wanted = std::move(wanted)]() -> std::optional<bool> {
    // Tested when the job's turn comes, not when it is queued, so a page that lost interest
    // meanwhile causes no keychain read. A null `wanted` means the read is always made.
    if (wanted && !wanted->load()) return std::nullopt;
    return !provider->readAPIKey().empty();
  };
  co_return co_await kit_llm::VendorAPIKeyTools::onUserKeyQueue(std::move(read));
}

Task<bool> ProviderSettingsCapabilityAdapter::writeAPIKey(std::string providerID, std::string key) {
  const auto provider = manager_->provider(providerID);
  if (!provider) co_return false;
  auto write = [provider, key = std::move(key)] {
    provider->setAPIKey(key);
    // The comparison is exact: if "abc" were read back after writing "abc ", the result would be
    // false.
    return provider->readAPIKey() == key;
  };
  co_return co_await kit_llm::VendorAPIKeyTools::onUserKeyQueue(std::move(write));
}

Task<bool> ProviderSettingsCapabilityAdapter::deleteAPIKey(std::string providerID) {
  const auto provider = manager_->provider(providerID);
  // The result tells whether no key is left, which holds for a missing provider; the write above
  // answers false in the same case.
  if (!provider) co_return true;
  auto remove = [provider] {
    provider->deleteAPIKey();
    return provider->readAPIKey().empty();
  };
  co_return co_await kit_llm::VendorAPIKeyTools::onUserKeyQueue(std::move(remove));
}

std::shared_ptr<ModelDownloadCapability> ProviderSettingsCapabilityAdapter::downloadCapability(
    const std::string& providerID) const {
  // The cast gives null both for an unknown id and for a provider that does not download models.
  // Otherwise it shares ownership, so the adapter keeps the provider alive. Each call builds a new
  // adapter, so two results for one provider are different objects.
  auto downloader = std::dynamic_pointer_cast<kit_llm::LLMModelDownloadProviding>(manager_->provider(providerID));
  if (!downloader) return nullptr;
  return std::make_shared<ModelDownloadCapabilityAdapter>(std::move(downloader));
}

}  // namespace kivo::plugin_llm_provider_settings

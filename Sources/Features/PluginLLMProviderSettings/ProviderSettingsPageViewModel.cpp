/*
 * Serves one scope's provider list and its selection, and switches between the cloud and the local
 * page. Each query asks the capability for its providers again and narrows them by scope, then by
 * search where the search applies. Capability callbacks raise a revision counter, and a change of
 * the user-defined list also repairs the selection.
 */
#include "PluginLLMProviderSettings/ProviderSettingsPageViewModel.hpp"

#include <algorithm>

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"

namespace kivo::plugin_llm_provider_settings {

std::string_view toString(ProviderSettingsScope scope) noexcept {
  return scope == ProviderSettingsScope::local ? "local" : "cloud";
}

std::optional<ProviderSettingsScope> providerSettingsScope(std::string_view rawValue) noexcept {
  return platform::foundation::caseNamed(allProviderSettingsScopes, rawValue);
}

std::string title(ProviderSettingsScope scope) {
  return providerSettingsLocalized(scope == ProviderSettingsScope::local ? "本地" : "云端");
}

std::shared_ptr<ProviderSettingsPageViewModel> ProviderSettingsPageViewModel::make(
    std::shared_ptr<ProviderSettingsCapability> capability, bool isLocal, DownloadLookup downloadViewModel) {
  // The constructor is private, so std::make_shared cannot be used. Subscribing is a second step
  // because shared_from_this throws std::bad_weak_ptr until a shared_ptr owns the object.
  std::shared_ptr<ProviderSettingsPageViewModel> model(
      new ProviderSettingsPageViewModel(std::move(capability), isLocal, std::move(downloadViewModel)));
  model->subscribe();
  return model;
}

ProviderSettingsPageViewModel::ProviderSettingsPageViewModel(std::shared_ptr<ProviderSettingsCapability> capability,
                                                             bool isLocal, DownloadLookup downloadViewModel)
    : capability_(std::move(capability)), isLocal_(isLocal), downloadViewModel_(std::move(downloadViewModel)) {}

void ProviderSettingsPageViewModel::subscribe() {
  // A strong pointer captured here would keep the model alive for as long as a callback is stored.
  const std::weak_ptr<ProviderSettingsPageViewModel> weak = shared_from_this();
  customSubscription_ =
      capability_->observeCustomProviders([weak](const std::vector<ProviderSettingsCapability::Configuration>&) {
        const auto self = weak.lock();
        if (!self) return;
        // The value published always differs from the current one, so two changes in a row count
        // as two. The selection is repaired afterwards because the changed list may have lost the
        // selected provider.
        self->publish(self->customProviderRevision_, self->customProviderRevision_ + 1);
        self->ensureSelection();
      });
  modelsSubscription_ = capability_->observeModelsRefreshed([weak](const std::string&) {
    if (const auto self = weak.lock()) self->publish(self->modelsRevision_, self->modelsRevision_ + 1);
  });
}

void ProviderSettingsPageViewModel::cancelSubscriptions() {
  for (auto* subscription : {&customSubscription_, &modelsSubscription_}) {
    if (*subscription) (*subscription)->cancel();
    // With the pointer cleared, a second call finds nothing to cancel.
    subscription->reset();
  }
}

std::vector<ProviderSettingsPageViewModel::ProviderPtr> ProviderSettingsPageViewModel::providersInScope() const {
  auto providers = capability_->allProviders();
  std::erase_if(providers, [&](const ProviderPtr& provider) { return provider->providerInfo().isLocal != isLocal_; });
  return providers;
}

std::vector<ProviderSettingsPageViewModel::ProviderPtr> ProviderSettingsPageViewModel::filteredProviders() const {
  auto providers = providersInScope();
  const auto query = platform::unicode::trimWhitespaceAndNewlines(searchText_);
  // A search of blanks only trims to nothing and so shows the whole scope.
  if (query.empty()) return providers;
  std::erase_if(providers, [&](const ProviderPtr& provider) {
    const auto info = provider->providerInfo();
    using platform::unicode::localizedCaseInsensitiveContains;
    // A provider is dropped only when all three fields miss; one hit keeps it.
    return !localizedCaseInsensitiveContains(info.displayName, query) &&
           !localizedCaseInsensitiveContains(info.description, query) &&
           !localizedCaseInsensitiveContains(info.id, query);
  });
  return providers;
}

ProviderSettingsPageViewModel::ProviderPtr ProviderSettingsPageViewModel::selectedProvider() const {
  if (!selectedProviderID_) return nullptr;
  // The setter stores an id unchecked, so one from the other scope or of a removed provider ends
  // in null here.
  for (auto& provider : providersInScope()) {
    if (provider->providerInfo().id == *selectedProviderID_) return provider;
  }
  return nullptr;
}

std::string ProviderSettingsPageViewModel::providerCountText() const {
  return providerSettingsLocalized(isLocal_ ? "%lld 个本地供应商" : "%lld 个云端供应商",
                                   static_cast<std::int64_t>(filteredProviders().size()));
}

std::shared_ptr<ProviderDetailViewModel> ProviderSettingsPageViewModel::detailViewModel(const std::string& providerID) {
  // The first request inserts a null entry that is filled through this reference. An empty lookup
  // function would throw when called, hence the test before it.
  auto& entry = detailViewModels_[providerID];
  if (!entry) {
    entry = ProviderDetailViewModel::make(capability_, providerID,
                                          downloadViewModel_ ? downloadViewModel_(providerID) : nullptr);
  }
  return entry;
}

void ProviderSettingsPageViewModel::ensureSelection() {
  std::vector<std::string> ids;
  for (const auto& provider : providersInScope()) ids.push_back(provider->providerInfo().id);
  // With ids a and b, a selection of b stays, while c or no selection becomes a. An empty scope
  // clears the selection.
  if (selectedProviderID_ && std::find(ids.begin(), ids.end(), *selectedProviderID_) != ids.end()) return;
  std::optional<std::string> first;
  if (!ids.empty()) first = ids.front();
  publish(selectedProviderID_, std::move(first));
}

void ProviderSettingsScopeViewModel::setScope(ProviderSettingsScope scope) {
  // Setting the current scope again also skips the selection repair. Past this point the chosen
  // page model is dereferenced, so it must not be null.
  if (scope == scope_) return;
  publish(scope_, scope);
  (scope == ProviderSettingsScope::local ? localViewModel_ : cloudViewModel_)->ensureSelection();
}

}  // namespace kivo::plugin_llm_provider_settings

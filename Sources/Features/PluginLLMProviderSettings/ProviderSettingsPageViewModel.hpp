#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KivoUICore/ObservableObject.hpp"
#include "PluginLLMProviderSettings/ProviderDetailViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsCapability.hpp"

namespace kivo::plugin_llm_provider_settings {

// The two halves of the provider settings page.
enum class ProviderSettingsScope { cloud, local };

inline constexpr ProviderSettingsScope allProviderSettingsScopes[] = {ProviderSettingsScope::cloud,
                                                                       ProviderSettingsScope::local};
// The raw value: "cloud" or "local".
std::string_view toString(ProviderSettingsScope scope) noexcept;
// Exactly "cloud" or "local"; none for any other text.
std::optional<ProviderSettingsScope> providerSettingsScope(std::string_view rawValue) noexcept;
// The scope switcher's label: "云端" or "本地", localized.
std::string title(ProviderSettingsScope scope);

// The list of one scope: its providers (read from the manager on every call), the search, the
// selection, the count line and the detail models made so far. The two revision counters tell
// observers to read the lists again after the user-defined list or a model list changed. Main
// actor.
class ProviderSettingsPageViewModel : public ui_core::ObservableObject,
                                      public std::enable_shared_from_this<ProviderSettingsPageViewModel> {
 public:
  using ProviderPtr = ProviderSettingsCapability::ProviderPtr;
  using DownloadLookup = std::function<std::shared_ptr<ProviderModelDownloadViewModel>(const std::string&)>;

  // Subscribes to the capability at once, so the first provider of the scope is already selected.
  static std::shared_ptr<ProviderSettingsPageViewModel> make(std::shared_ptr<ProviderSettingsCapability> capability,
                                                             bool isLocal, DownloadLookup downloadViewModel);

  const std::optional<std::string>& selectedProviderID() const noexcept { return selectedProviderID_; }
  void setSelectedProviderID(std::optional<std::string> id) { publish(selectedProviderID_, std::move(id)); }
  const std::string& searchText() const noexcept { return searchText_; }
  void setSearchText(std::string text) { publish(searchText_, std::move(text)); }
  std::int64_t customProviderRevision() const noexcept { return customProviderRevision_; }
  std::int64_t modelsRevision() const noexcept { return modelsRevision_; }
  bool isLocal() const noexcept { return isLocal_; }
  // Where the add button's editor saves; none without a store.
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> userProviderStore() const {
    return capability_->userProviderStore();
  }

  // The manager's providers whose isLocal is this page's, in registration order.
  std::vector<ProviderPtr> providersInScope() const;
  // Narrowed by the trimmed search text, matched in the name, else the description, else the id.
  std::vector<ProviderPtr> filteredProviders() const;
  // The provider of this scope with the selected id, whatever the search.
  ProviderPtr selectedProvider() const;
  // "%lld 个云端供应商" or "%lld 个本地供应商" with the number of filtered providers.
  std::string providerCountText() const;
  // Made once per id and kept.
  std::shared_ptr<ProviderDetailViewModel> detailViewModel(const std::string& providerID);
  // Keeps a selection that is still in the scope, else selects its first provider (or none).
  void ensureSelection();
  // Ends both subscriptions (at the plugin's shutdown).
  void cancelSubscriptions();

 private:
  ProviderSettingsPageViewModel(std::shared_ptr<ProviderSettingsCapability> capability, bool isLocal,
                                DownloadLookup downloadViewModel);
  void subscribe();

  std::optional<std::string> selectedProviderID_;
  std::string searchText_;
  std::int64_t customProviderRevision_ = 0;
  std::int64_t modelsRevision_ = 0;

  std::shared_ptr<ProviderSettingsCapability> capability_;
  bool isLocal_;
  DownloadLookup downloadViewModel_;
  SettingsSubscription customSubscription_;
  SettingsSubscription modelsSubscription_;
  std::map<std::string, std::shared_ptr<ProviderDetailViewModel>> detailViewModels_;
};

// The scope shown and the two page models.
class ProviderSettingsScopeViewModel : public ui_core::ObservableObject {
 public:
  ProviderSettingsScopeViewModel(std::shared_ptr<ProviderSettingsPageViewModel> cloud,
                                 std::shared_ptr<ProviderSettingsPageViewModel> local)
      : cloudViewModel_(std::move(cloud)), localViewModel_(std::move(local)) {}

  ProviderSettingsScope scope() const noexcept { return scope_; }
  const std::shared_ptr<ProviderSettingsPageViewModel>& cloudViewModel() const noexcept { return cloudViewModel_; }
  const std::shared_ptr<ProviderSettingsPageViewModel>& localViewModel() const noexcept { return localViewModel_; }
  // Publishes a new scope and repairs the selection of its page; the current scope changes nothing.
  void setScope(ProviderSettingsScope scope);

 private:
  ProviderSettingsScope scope_ = ProviderSettingsScope::cloud;
  std::shared_ptr<ProviderSettingsPageViewModel> cloudViewModel_;
  std::shared_ptr<ProviderSettingsPageViewModel> localViewModel_;
};

}  // namespace kivo::plugin_llm_provider_settings

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KitLLM/Records/LLMProviderInfo.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginModelSelector/LLMProviderManagerBox.hpp"
#include "PluginModelSelector/ModelCategory.hpp"
#include "PluginModelSelector/ModelListItem.hpp"
#include "PluginModelSelector/ModelSelectionCapability.hpp"
#include "PluginModelSelector/ProviderUsageStore.hpp"

namespace kivo::plugin_model_selector {

// Which providers the picker lists: those the user has switched to, the cloud ones, the local ones.
enum class ProviderScope { frequent, cloud, local };
inline constexpr ProviderScope allProviderScopes[] = {ProviderScope::frequent, ProviderScope::cloud,
                                                      ProviderScope::local};
// "frequent", "cloud", "local".
std::string_view toString(ProviderScope scope) noexcept;
// Exactly one of the three words; none for any other text.
std::optional<ProviderScope> providerScopeFromString(std::string_view rawValue) noexcept;

// The state behind the chat's model picker: a mirror of the box (providers, models, the model in
// effect), of the usage counts and of every downloading provider's state; the picker's own choices
// (browsed provider, scope, category, searches, a switch waiting for a download); the lists the
// views show; and the user's actions (switch, download, refresh, user model edits), each ending in
// a toast. Main actor; every subscription holds the model weakly.
//
// Names: other parts of the system call these operations differently; this header holds:
// currentSelectionTitle (actionBarTitle), visibleProviders (also with the list given),
// visibleModelIDs (visibleModels), applyDefaultScope (chooseInitialScope),
// ensureBrowsedProviderVisible (ensureBrowsedProviderInScope), reloadFromBox (syncFromBox),
// tearDown (stop), selectModel (select), saveUserModel (addUserModel) and
// PendingDownloadSelection::confirmationMessage (message).
class ModelSelectorViewModel : public ui_core::ObservableObject,
                               public std::enable_shared_from_this<ModelSelectorViewModel> {
 public:
  struct PendingDownloadSelection {
    std::string providerID;
    std::string model;
    std::string displayName;
    std::optional<std::int64_t> sizeBytes;

    // "%@ isn't downloaded yet." or, with a known size, "%@ isn't downloaded yet (about %@).".
    std::string confirmationMessage() const;
    friend bool operator==(const PendingDownloadSelection&, const PendingDownloadSelection&) = default;
  };

  // The lists of more than this many models can be searched.
  static constexpr std::size_t searchableModelCount = 9;

  // Takes the box's state and subscribes to the box and the usage store.
  static std::shared_ptr<ModelSelectorViewModel> make(std::shared_ptr<LLMProviderManagerBox> box,
                                                      std::shared_ptr<ProviderUsageStore> usageStore,
                                                      std::shared_ptr<ModelSelectorToastCapability> toastCapability);

  std::int64_t revision() const noexcept { return revision_; }
  const std::optional<std::string>& selectedProviderID() const noexcept { return selectedProviderID_; }
  void setSelectedProviderID(std::optional<std::string> id) {
    if (id != selectedProviderID_) publish(selectedProviderID_, std::move(id));
  }
  const std::optional<std::string>& activeProviderID() const noexcept { return activeProviderID_; }
  const std::optional<std::string>& selectedModel() const noexcept { return selectedModel_; }
  const std::optional<std::string>& selectedModelID() const noexcept { return selectedModelID_; }
  const std::vector<kit_llm::LLMProviderInfo>& providerInfos() const noexcept { return *providerInfos_; }
  const std::map<std::string, std::vector<std::string>>& modelIDs() const noexcept { return *modelIDs_; }
  const std::map<std::string, std::vector<kit_llm::LLMModelInfo>>& modelInfos() const noexcept { return *modelInfos_; }
  const ProviderUsageStore::Records& usageRecords() const noexcept { return usageRecords_; }
  const std::map<std::string, kit_llm::LLMModelDownloadState>& downloadStates() const noexcept {
    return downloadStates_;
  }
  const std::string& providerSearchText() const noexcept { return providerSearchText_; }
  void setProviderSearchText(std::string text) {
    if (text != providerSearchText_) publish(providerSearchText_, std::move(text));
  }
  const std::string& modelSearchText() const noexcept { return modelSearchText_; }
  void setModelSearchText(std::string text) {
    if (text != modelSearchText_) publish(modelSearchText_, std::move(text));
  }
  ProviderScope selectedScope() const noexcept { return selectedScope_; }
  void setSelectedScope(ProviderScope scope) {
    if (scope != selectedScope_) publish(selectedScope_, scope);
  }
  ModelCategory selectedCategory() const noexcept { return selectedCategory_; }
  void setSelectedCategory(ModelCategory category) {
    if (category != selectedCategory_) publish(selectedCategory_, category);
  }
  const std::optional<PendingDownloadSelection>& pendingDownloadSelection() const noexcept {
    return pendingDownloadSelection_;
  }
  // The confirmation's cancel.
  void dismissPendingDownload() {
    if (pendingDownloadSelection_) publish(pendingDownloadSelection_, std::nullopt);
  }
  const std::shared_ptr<LLMProviderManagerBox>& box() const noexcept { return box_; }

  // --- What the views show ------------------------------------------------------------------------
  // "provider · model" of the model in effect when it routes, else "Select Provider".
  std::string currentSelectionTitle() const;
  // The providers of the scope in `providerInfos` (frequent: used at least once, in the usage order;
  // cloud, local: by display name), each sort stable, then those whose name or id holds the search
  // text.
  std::vector<kit_llm::LLMProviderInfo> visibleProviders(const std::vector<kit_llm::LLMProviderInfo>& providers) const;
  std::vector<kit_llm::LLMProviderInfo> visibleProviders() const { return visibleProviders(*providerInfos_); }
  std::optional<kit_llm::LLMProviderInfo> providerInfo(const std::string& providerID) const;
  std::vector<std::string> modelIDs(const std::string& providerID) const;
  std::map<std::string, kit_llm::LLMModelInfo> modelInfoMap(const std::string& providerID) const;
  std::optional<kit_llm::LLMModelInfo> modelInfo(const std::string& providerID, const std::string& model) const;
  // The provider's models of the category, by name (stable), narrowed by the effective search.
  std::vector<std::string> visibleModelIDs(const std::string& providerID) const;
  // The model search text while the browsed provider lists enough models to search, else "".
  std::string effectiveModelSearchText() const;
  bool isSelected(const std::string& providerID, const std::string& model) const;
  ModelDownloadStatus downloadStatus(const std::string& providerID, const std::string& model) const;
  // The registered provider can reload its model list from its service (false when none is
  // registered under the id).
  bool providerSupportsModelRefresh(const std::string& providerID) const;
  // The registered provider's own models can be edited.
  bool providerHasEditableModels(const std::string& providerID) const;
  // The ids of the user's own models of an editable provider; empty for any other.
  std::set<std::string> userModelIDs(const std::string& providerID) const;

  // --- The user's actions ---------------------------------------------------------------------------
  // A model that is not on disk (or whose download failed) waits for confirmation; any other
  // switches at once.
  void selectModel(const std::string& providerID, const std::string& model);
  // Switches first, then starts the download.
  void confirmPendingDownload();
  // A switch that took effect counts one use of the provider and shows "Switched to".
  void switchModel(const std::string& providerID, const std::optional<std::string>& model);
  void startDownload(const std::string& providerID, const std::string& model);
  platform::async::Task<void> refreshModels(std::string providerID);
  // The refresh as a task of its own on the main actor, which nobody awaits or cancels.
  void startRefreshingModels(std::string providerID);
  void saveUserModel(const std::string& providerID, const kit_llm::LLMModelInfo& model);
  void removeUserModel(const std::string& providerID, const std::string& modelID);
  void resetUserModels(const std::string& providerID);

  // --- Scope and browsed provider -------------------------------------------------------------------
  // The frequent scope when any provider has been used, else the browsed provider's kind.
  void applyDefaultScope();
  void alignScopeWithBrowsedProvider();
  // Keeps a browsed provider of the scope, else browses its first (or none).
  void ensureBrowsedProviderVisible();

  // --- Lifecycle ------------------------------------------------------------------------------------
  void reloadFromBox();
  void syncDownloadObservers();
  // Ends every subscription and forgets the download states.
  void tearDown();

 private:
  ModelSelectorViewModel(std::shared_ptr<LLMProviderManagerBox> box, std::shared_ptr<ProviderUsageStore> usageStore,
                         std::shared_ptr<ModelSelectorToastCapability> toastCapability);
  void subscribe();
  bool inScope(const kit_llm::LLMProviderInfo& info) const;
  std::string modelName(const std::string& providerID, const std::string& model) const;
  // A user model edit of an editable provider, with its success toast.
  template <class Edit>
  void editUserModels(const std::string& providerID, Edit edit, const std::string& title, const std::string& detail);
  void toast(std::string_view titleKey, const std::optional<std::string>& detail, provider_toast::KivoToastStyle style);

  std::int64_t revision_ = 0;
  std::optional<std::string> selectedProviderID_;
  std::optional<std::string> activeProviderID_;
  std::optional<std::string> selectedModel_;
  std::optional<std::string> selectedModelID_;
  // The box's lists, shared with it (see LLMProviderManagerBox::sharedProviderInfos).
  std::shared_ptr<const LLMProviderManagerBox::ProviderInfos> providerInfos_;
  std::shared_ptr<const LLMProviderManagerBox::ModelIDs> modelIDs_;
  std::shared_ptr<const LLMProviderManagerBox::ModelInfos> modelInfos_;
  ProviderUsageStore::Records usageRecords_;
  std::map<std::string, kit_llm::LLMModelDownloadState> downloadStates_;
  std::string providerSearchText_;
  std::string modelSearchText_;
  ProviderScope selectedScope_ = ProviderScope::cloud;
  ModelCategory selectedCategory_ = ModelCategory::all;
  std::optional<PendingDownloadSelection> pendingDownloadSelection_;

  std::shared_ptr<LLMProviderManagerBox> box_;
  std::shared_ptr<ProviderUsageStore> usageStore_;
  std::shared_ptr<ModelSelectorToastCapability> toastCapability_;
  std::shared_ptr<platform::observation::ObservationHandle> boxObserverHandle_;
  std::shared_ptr<platform::observation::ObservationHandle> usageCancellable_;
  std::map<std::string, std::unique_ptr<kit_llm::LLMModelDownloadSubscription>> downloadCancellables_;
};

}  // namespace kivo::plugin_model_selector

/*
 * Holds the state behind the model picker and republishes it whenever the box, the usage store or
 * a provider's download state changes. Reads such as visibleProviders and visibleModelIDs work on
 * these published copies, while actions go out through the box and its manager and come back as a
 * reload. The provider being browsed is kept apart from the one in effect, so looking around
 * switches nothing. An object has to come from make, which loads and subscribes once a shared_ptr
 * owns it, and tearDown ends the subscriptions.
 */
#include "PluginModelSelector/ModelSelectorViewModel.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include "KitUserModels/UserModelListProviding.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"

namespace kivo::plugin_model_selector {

using kit_llm::LLMModelInfo;
using kit_llm::LLMProviderInfo;
using localization_kit::KivoLocalization;
using platform::async::Task;
using platform::unicode::localizedCaseInsensitiveCompare;
using platform::unicode::localizedCaseInsensitiveContains;
using provider_toast::KivoToastStyle;

std::string_view toString(ProviderScope scope) noexcept {
  switch (scope) {
    case ProviderScope::frequent:
      return "frequent";
    case ProviderScope::local:
      return "local";
    case ProviderScope::cloud:
      // Leaves the switch for the shared return below, which also gives a result for a value
      // outside the enum.
      break;
  }
  return "cloud";
}

std::optional<ProviderScope> providerScopeFromString(std::string_view rawValue) noexcept {
  return platform::foundation::caseNamed(allProviderScopes, rawValue);
}

std::string ModelSelectorViewModel::PendingDownloadSelection::confirmationMessage() const {
  // An unknown size and one below 1 are treated alike: with 0 bytes the text names just the model,
  // as a size of nothing would mislead.
  if (!sizeBytes || *sizeBytes < 1) {
    return KivoLocalization::fillingPlaceholders(modelSelectorLocalized("%@ isn't downloaded yet."), {displayName});
  }
  return KivoLocalization::fillingPlaceholders(modelSelectorLocalized("%@ isn't downloaded yet (about %@)."),
                                               {displayName, fileStyleByteCount(*sizeBytes)});
}

std::shared_ptr<ModelSelectorViewModel> ModelSelectorViewModel::make(
    std::shared_ptr<LLMProviderManagerBox> box, std::shared_ptr<ProviderUsageStore> usageStore,
    std::shared_ptr<ModelSelectorToastCapability> toastCapability) {
  std::shared_ptr<ModelSelectorViewModel> model(
      new ModelSelectorViewModel(std::move(box), std::move(usageStore), std::move(toastCapability)));
  // Neither step can move into the constructor: shared_from_this throws until a shared_ptr owns
  // the object, and the weak pointer the download callbacks take would be empty, so they would
  // drop every state.
  model->reloadFromBox();
  model->subscribe();
  return model;
}

ModelSelectorViewModel::ModelSelectorViewModel(std::shared_ptr<LLMProviderManagerBox> box,
                                               std::shared_ptr<ProviderUsageStore> usageStore,
                                               std::shared_ptr<ModelSelectorToastCapability> toastCapability)
    : box_(std::move(box)), usageStore_(std::move(usageStore)), toastCapability_(std::move(toastCapability)) {
  // Assigned directly and not published, as nobody can observe the object during its construction.
  providerInfos_ = box_->sharedProviderInfos();
  modelIDs_ = box_->sharedModelIDs();
  modelInfos_ = box_->sharedModelInfos();
  selectedProviderID_ = box_->selectedProviderID();
  // Browsing starts at the provider in effect, or at the first listed one when there is none. With
  // no providers at all it stays empty.
  if (!selectedProviderID_ && !box_->providerInfos().empty()) selectedProviderID_ = box_->providerInfos().front().id;
}

void ModelSelectorViewModel::subscribe() {
  // The object owns the handles whose callbacks are set here. Capturing a shared pointer in them
  // could form a cycle that keeps it alive for good, so they hold a weak one and do nothing once
  // it is gone.
  const std::weak_ptr<ModelSelectorViewModel> weak = shared_from_this();
  boxObserverHandle_ = box_->observe([weak](LLMProviderManagerBox::Event) {
    if (const auto self = weak.lock()) self->reloadFromBox();
  });
  usageCancellable_ = usageStore_->observeRecords([weak](const ProviderUsageStore::Records& records) {
    if (const auto self = weak.lock()) self->publish(self->usageRecords_, records);
  });
}

void ModelSelectorViewModel::reloadFromBox() {
  publish(selectedModel_, box_->selectedModel());
  publish(selectedModelID_, box_->selectedModelID());
  // This is the provider in effect. The browsed one, selectedProviderID_, is left alone on purpose
  // of browsing: a reload does not move the user to another list.
  publish(activeProviderID_, box_->selectedProviderID());
  publish(providerInfos_, box_->sharedProviderInfos());
  // Has to follow the new provider list, because it walks providerInfos_ to find who can download.
  syncDownloadObservers();
  publish(modelIDs_, box_->sharedModelIDs());
  publish(modelInfos_, box_->sharedModelInfos());
  publish(usageRecords_, usageStore_->records());
  // Goes up on every reload, so there is a changed value even when all the others came back equal.
  publish(revision_, revision_ + 1);
}

// Brings the subscriptions in line with the providers that can download now. With subscriptions
// for a and b and downloaders b and c, a loses its subscription and its state, b is left
// untouched, and c gets its current state and a new subscription.
void ModelSelectorViewModel::syncDownloadObservers() {
  std::set<std::string> downloaders;
  for (const auto& info : *providerInfos_) {
    if (box_->downloadProvider(info.id)) downloaders.insert(info.id);
  }
  // The loop header has no increment: kept entries step forward themselves, and erase returns the
  // next valid iterator for removed ones.
  for (auto it = downloadCancellables_.begin(); it != downloadCancellables_.end();) {
    if (downloaders.contains(it->first)) {
      ++it;
      continue;
    }
    if (downloadStates_.contains(it->first)) {
      // The map is copied, changed and handed to publish as a whole, so observers hear of the
      // change; editing the field in place would bypass them.
      auto states = downloadStates_;
      states.erase(it->first);
      publish(downloadStates_, std::move(states));
    }
    it = downloadCancellables_.erase(it);
  }
  const std::weak_ptr<ModelSelectorViewModel> weak = weak_from_this();
  for (const auto& id : downloaders) {
    // A second subscription for the same id would deliver each state twice.
    if (downloadCancellables_.contains(id)) continue;
    const auto downloader = box_->downloadProvider(id);
    if (!downloader) continue;
    auto states = downloadStates_;
    states.insert_or_assign(id, downloader->downloadState());
    publish(downloadStates_, std::move(states));
    const auto take = [weak, id](const kit_llm::LLMModelDownloadState& state) {
      const auto self = weak.lock();
      // An id without an entry has been removed or torn down, so a state that was still on its way
      // to the main actor is dropped here instead of bringing the provider's entry back. It is
      // also why the entry must exist before the first delivery.
      if (!self || !self->downloadCancellables_.contains(id)) return;
      auto next = self->downloadStates_;
      next.insert_or_assign(id, state);
      self->publish(self->downloadStates_, std::move(next));
    };
    // Placed before subscribing: the subscription delivers the current state at once.
    auto& slot = downloadCancellables_[id];
    slot = std::make_unique<kit_llm::LLMModelDownloadSubscription>(
        downloader->subscribeDownloadState([take](const kit_llm::LLMModelDownloadState& state) {
          // States may arrive on another thread, while the published fields are changed on the
          // main actor. The state is copied into the posted closure, since the reference ends with
          // this callback.
          if (platform::async::MainActor::isCurrent()) return take(state);
          platform::async::MainActor::post([take, state] { take(state); });
        }));
  }
}

// Can be called again without harm, as each handle is tested and then reset. Clearing the download
// entries also makes `take` ignore states already posted to the main actor.
void ModelSelectorViewModel::tearDown() {
  if (boxObserverHandle_) boxObserverHandle_->cancel();
  boxObserverHandle_.reset();
  if (usageCancellable_) usageCancellable_->cancel();
  usageCancellable_.reset();
  downloadCancellables_.clear();
  publish(downloadStates_, std::map<std::string, kit_llm::LLMModelDownloadState>());
}

// --- Lists ---------------------------------------------------------------------------------------

std::string ModelSelectorViewModel::currentSelectionTitle() const {
  // A selected id whose route can no longer be resolved gives the same title as no selection.
  if (selectedModelID_) {
    if (const auto route = box_->resolveRoute(*selectedModelID_)) {
      return route->providerInfo.displayName + " · " + route->modelInfo.displayName;
    }
  }
  return "Select Provider";
}

bool ModelSelectorViewModel::inScope(const LLMProviderInfo& info) const {
  switch (selectedScope_) {
    case ProviderScope::frequent: {
      const auto found = usageRecords_.find(info.id);
      // A record alone is not enough: an entry with count 0 stays out of the frequent list.
      // applyDefaultScope uses the same test, so the scope it opens has at least one provider.
      return found != usageRecords_.end() && found->second.count > 0;
    }
    case ProviderScope::cloud:
      return !info.isLocal;
    case ProviderScope::local:
      return info.isLocal;
  }
  return false;
}

// Narrows by scope, then sorts, then searches; erasing keeps the order of what remains, so the
// search needs no second sort. Providers with equal names or ranks keep the order of the input,
// since the sort is stable.
std::vector<LLMProviderInfo> ModelSelectorViewModel::visibleProviders(const std::vector<LLMProviderInfo>& providers) const {
  std::vector<LLMProviderInfo> listed;
  std::copy_if(providers.begin(), providers.end(), std::back_inserter(listed),
               [&](const auto& info) { return inScope(info); });
  if (selectedScope_ == ProviderScope::frequent) {
    std::stable_sort(listed.begin(), listed.end(), [&](const auto& a, const auto& b) {
      return usageStore_->ranksBefore(a.id, b.id);
    });
  } else {
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
      return localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
    });
  }
  if (!providerSearchText_.empty()) {
    // Either the name or the id may match, so a provider drops out when both fail.
    std::erase_if(listed, [&](const auto& info) {
      return !localizedCaseInsensitiveContains(info.displayName, providerSearchText_) &&
             !localizedCaseInsensitiveContains(info.id, providerSearchText_);
    });
  }
  return listed;
}

std::optional<LLMProviderInfo> ModelSelectorViewModel::providerInfo(const std::string& providerID) const {
  const auto found = std::find_if(providerInfos_->begin(), providerInfos_->end(),
                                  [&](const auto& info) { return info.id == providerID; });
  if (found == providerInfos_->end()) return std::nullopt;
  return *found;
}

// Returns a copy, and an empty list for an unknown provider, so callers can take its size without
// a separate check.
std::vector<std::string> ModelSelectorViewModel::modelIDs(const std::string& providerID) const {
  const auto found = modelIDs_->find(providerID);
  return found == modelIDs_->end() ? std::vector<std::string>() : found->second;
}

std::map<std::string, LLMModelInfo> ModelSelectorViewModel::modelInfoMap(const std::string& providerID) const {
  std::map<std::string, LLMModelInfo> map;
  if (const auto found = modelInfos_->find(providerID); found != modelInfos_->end()) {
    for (const auto& info : found->second) map.emplace(info.id, info);  // the first record of an id
  }
  return map;
}

std::optional<LLMModelInfo> ModelSelectorViewModel::modelInfo(const std::string& providerID,
                                                              const std::string& model) const {
  const auto found = modelInfos_->find(providerID);
  if (found == modelInfos_->end()) return std::nullopt;
  // Takes the first record with the id, in line with modelInfoMap, so both give the same record
  // when an id occurs twice.
  const auto record = std::find_if(found->second.begin(), found->second.end(),
                                   [&](const auto& info) { return info.id == model; });
  if (record == found->second.end()) return std::nullopt;
  return *record;
}

// Starts from the id list and not from the records, so a model without a record still appears.
// Each id passes the category filter, is sorted by its shown name, and is then matched against the
// search text. An id "zeta" with the name "Alpha" comes before a record-less id "beta", and a
// search for "zeta" still finds it.
std::vector<std::string> ModelSelectorViewModel::visibleModelIDs(const std::string& providerID) const {
  const auto records = modelInfoMap(providerID);
  const auto recordOf = [&](const std::string& id) -> std::optional<LLMModelInfo> {
    const auto found = records.find(id);
    if (found == records.end()) return std::nullopt;
    return found->second;
  };
  // The sort and the search share this name, which falls back to the id as the row's title does.
  const auto nameOf = [&](const std::string& id) {
    const auto found = records.find(id);
    return found == records.end() ? id : found->second.displayName;
  };
  std::vector<std::string> listed;
  for (const auto& id : modelIDs(providerID)) {
    if (includes(selectedCategory_, id, recordOf(id))) listed.push_back(id);
  }
  std::stable_sort(listed.begin(), listed.end(), [&](const auto& a, const auto& b) {
    return localizedCaseInsensitiveCompare(nameOf(a), nameOf(b)) < 0;
  });
  // Read once before filtering, and empty for a short list, in which case the filter is skipped.
  const auto search = effectiveModelSearchText();
  if (!search.empty()) {
    std::erase_if(listed, [&](const auto& id) {
      return !localizedCaseInsensitiveContains(id, search) && !localizedCaseInsensitiveContains(nameOf(id), search);
    });
  }
  return listed;
}

std::string ModelSelectorViewModel::effectiveModelSearchText() const {
  // The count is that of the browsed provider, before category filtering. Below the threshold the
  // typed text is ignored, not erased: with the field hidden, a leftover search would shorten the
  // list with no visible cause.
  if (!selectedProviderID_ || modelIDs(*selectedProviderID_).size() < searchableModelCount) return {};
  return modelSearchText_;
}

bool ModelSelectorViewModel::isSelected(const std::string& providerID, const std::string& model) const {
  // Both parts must match, so the same model id under another provider isn't marked. An empty
  // optional equals no string, which makes this false when nothing is selected.
  return activeProviderID_ == providerID && selectedModel_ == model;
}

ModelDownloadStatus ModelSelectorViewModel::downloadStatus(const std::string& providerID,
                                                           const std::string& model) const {
  const auto found = downloadStates_.find(providerID);
  // Providers without a downloader never get an entry, so they end here with the default status.
  if (found == downloadStates_.end()) return {};
  return ModelDownloadStatus::fromState(found->second, model);
}

// --- Actions -------------------------------------------------------------------------------------

std::string ModelSelectorViewModel::modelName(const std::string& providerID, const std::string& model) const {
  const auto info = modelInfo(providerID, model);
  return info ? info->displayName : model;
}

void ModelSelectorViewModel::toast(std::string_view titleKey, const std::optional<std::string>& detail,
                                   KivoToastStyle style) {
  // The title is a key and gets translated here; the detail is shown as given, so names and error
  // texts pass through unchanged.
  toastCapability_->showToast(modelSelectorLocalized(titleKey), detail, style);
}

void ModelSelectorViewModel::selectModel(const std::string& providerID, const std::string& model) {
  using Kind = ModelDownloadStatus::Kind;
  const auto status = downloadStatus(providerID, model);
  // A failed download asks again just like a missing one, since confirming is what starts the
  // download anew.
  if (status.kind == Kind::notDownloaded || status.kind == Kind::failed) {
    const auto info = modelInfo(providerID, model);
    // Name and size are stored with the ids, so the dialog's text doesn't depend on the model
    // lists after this point. Nothing is switched yet.
    publish(pendingDownloadSelection_,
            PendingDownloadSelection{providerID, model, info ? info->displayName : model,
                                     info ? info->downloadSizeBytes : std::nullopt});
    return;
  }
  switchModel(providerID, model);
}

// Ends quietly at three points: no model, a pair the box can't resolve, and a switch that did not
// take effect. Usage and the toast come after all three, so a refused pick neither raises the
// provider's rank nor reports success.
void ModelSelectorViewModel::switchModel(const std::string& providerID, const std::optional<std::string>& model) {
  if (!model) return;
  const auto id = box_->modelID(providerID, *model);
  if (!id) return;
  box_->selectModel(*id);
  // The managers tell the box inside that call, so it already shows the outcome.
  if (box_->selectedModelID() != id) return;
  usageStore_->recordUsage(providerID, platform::foundation::Date::now());
  const auto provider = providerInfo(providerID);
  toast("Switched to", (provider ? provider->displayName : providerID) + " · " + modelName(providerID, *model),
        KivoToastStyle::success);
}

void ModelSelectorViewModel::confirmPendingDownload() {
  if (!pendingDownloadSelection_) return;
  // Copied before the field is cleared, as both calls below need the ids. Clearing comes first, so
  // whoever is notified during the switch no longer sees a pending model.
  const auto pending = *pendingDownloadSelection_;
  publish(pendingDownloadSelection_, std::nullopt);
  switchModel(pending.providerID, pending.model);
  startDownload(pending.providerID, pending.model);
}

void ModelSelectorViewModel::startDownload(const std::string& providerID, const std::string& model) {
  // Progress isn't followed here: it comes back through the subscription made in
  // syncDownloadObservers. A provider that has no downloader is skipped.
  auto downloader = box_->downloadProvider(providerID);
  if (!downloader) return;
  (void)platform::async::spawn([downloader = std::move(downloader), model]() -> Task<void> {
    co_await downloader->downloadModel(model);
  });
}

// Takes the id by value because the coroutine may be suspended long after the caller's string is
// gone.
Task<void> ModelSelectorViewModel::refreshModels(std::string providerID) {
  // Keeps the object alive across the co_await; without it the toast after the refresh could run
  // on a destroyed object.
  const auto keepAlive = shared_from_this();
  const auto provider = box_->manager()->provider(providerID);
  if (!provider) co_return;
  std::optional<std::string> failure;
  try {
    co_await provider->refreshModels();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) {
    // A failed refresh returns before the manager is notified, so the lists in use stay as they
    // are.
    toast("Refresh failed", failure, KivoToastStyle::error);
    co_return;
  }
  // Tells the manager by id that the lists changed; this view model learns of it through the box.
  box_->manager()->notifyModelsRefreshed(providerID);
  toast("Models refreshed", provider->providerInfo().displayName, KivoToastStyle::success);
}

void ModelSelectorViewModel::startRefreshingModels(std::string providerID) {
  (void)platform::async::spawn(refreshModels(std::move(providerID)));
}

bool ModelSelectorViewModel::providerSupportsModelRefresh(const std::string& providerID) const {
  const auto provider = box_->manager()->provider(providerID);
  return provider && provider->supportsModelRefresh();
}

bool ModelSelectorViewModel::providerHasEditableModels(const std::string& providerID) const {
  const auto provider = box_->manager()->provider(providerID);
  // Editing is an optional interface of the provider, found by the cast. An unknown provider gives
  // a null pointer, for which the cast yields null and the answer is false.
  return dynamic_cast<const kit_user_models::UserModelListProviding*>(provider.get()) != nullptr;
}

std::set<std::string> ModelSelectorViewModel::userModelIDs(const std::string& providerID) const {
  const auto provider = box_->manager()->provider(providerID);
  const auto* editable = dynamic_cast<const kit_user_models::UserModelListProviding*>(provider.get());
  return editable ? editable->userModelIDs() : std::set<std::string>{};
}

// Common path of the three edits below: find the editable list, run the edit, and turn an
// exception into an error toast. The manager is notified only after an edit that did not throw, so
// a failed one triggers no reload.
template <class Edit>
void ModelSelectorViewModel::editUserModels(const std::string& providerID, Edit edit, const std::string& title,
                                            const std::string& detail) {
  // Must stay in scope during the edit, because `editable` is a plain pointer into the object it
  // holds.
  const auto provider = box_->manager()->provider(providerID);
  auto* editable = dynamic_cast<kit_user_models::UserModelListProviding*>(provider.get());
  if (!editable) return;
  try {
    edit(*editable);
  } catch (const std::exception& error) {
    toast("Edit failed", std::string(error.what()), KivoToastStyle::error);
    return;
  }
  box_->manager()->notifyModelsRefreshed(providerID);
  toast(title, detail, KivoToastStyle::success);
}

void ModelSelectorViewModel::saveUserModel(const std::string& providerID, const LLMModelInfo& model) {
  // Capturing by reference is fine here and in removeUserModel, as editUserModels runs the edit
  // before it returns.
  editUserModels(
      providerID, [&](kit_user_models::UserModelListProviding& list) { list.saveUserModel(model); }, "Model added",
      model.displayName);
}

void ModelSelectorViewModel::removeUserModel(const std::string& providerID, const std::string& modelID) {
  editUserModels(
      providerID, [&](kit_user_models::UserModelListProviding& list) { list.removeUserModel(modelID); },
      "Model removed", modelID);
}

void ModelSelectorViewModel::resetUserModels(const std::string& providerID) {
  // Looked up for the toast's text; the id stands in when the provider isn't listed.
  const auto provider = providerInfo(providerID);
  editUserModels(
      providerID, [](kit_user_models::UserModelListProviding& list) { list.resetUserModels(); }, "Models reset",
      provider ? provider->displayName : providerID);
}

// --- Scope ---------------------------------------------------------------------------------------

void ModelSelectorViewModel::applyDefaultScope() {
  // Walks the listed providers and not the usage records, so usage left over from a provider that
  // is gone doesn't open the frequent scope.
  for (const auto& info : *providerInfos_) {
    const auto found = usageRecords_.find(info.id);
    if (found != usageRecords_.end() && found->second.count > 0) {
      if (selectedScope_ != ProviderScope::frequent) publish(selectedScope_, ProviderScope::frequent);
      return;
    }
  }
  alignScopeWithBrowsedProvider();
}

void ModelSelectorViewModel::alignScopeWithBrowsedProvider() {
  // The frequent scope isn't tied to where a provider runs, so there is nothing to align in it.
  if (selectedScope_ == ProviderScope::frequent || !selectedProviderID_) return;
  const auto info = providerInfo(*selectedProviderID_);
  if (!info) return;
  const auto wanted = info->isLocal ? ProviderScope::local : ProviderScope::cloud;
  if (wanted != selectedScope_) publish(selectedScope_, wanted);
}

// Keeps the browsed provider while it is in scope, and otherwise moves to the first one that is.
// In the local scope, with cloud x browsed and the list x, y, z where y and z are local, x is
// skipped and y becomes the browsed one. The order is that of providerInfos_, not the sorted one
// of visibleProviders.
void ModelSelectorViewModel::ensureBrowsedProviderVisible() {
  std::optional<std::string> first;
  for (const auto& info : *providerInfos_) {
    if (!inScope(info)) continue;
    if (info.id == selectedProviderID_) return;
    if (!first) first = info.id;
  }
  // With no provider in scope `first` is empty, so this clears the browsed provider and the model
  // pane shows its prompt. If both are empty already, nothing is published.
  if (first != selectedProviderID_) publish(selectedProviderID_, std::move(first));
}

}  // namespace kivo::plugin_model_selector

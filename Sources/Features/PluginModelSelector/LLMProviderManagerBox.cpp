/*
 * Mirrors the LLM manager's providers and models, and the selection's model in effect, into
 * snapshots that can be read between events. make constructs the box, fills it through refresh and
 * then subscribes. From there manager events lead to a full refresh, while conversation events
 * take the shorter way through refreshSelection. Both ways set the three selection fields through
 * takeSelection and announce stateChanged, which the shorter way skips when the raw id is
 * unchanged. held_, missedEvent_ and selectionJustHandled_ carry state from one event to the next
 * without a lock, in keeping with the main actor checks.
 */
#include "PluginModelSelector/LLMProviderManagerBox.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Async/MainActor.hpp"

namespace kivo::plugin_model_selector {

using provider_conversation::ConversationEvent;

std::shared_ptr<LLMProviderManagerBox> LLMProviderManagerBox::make(
    std::shared_ptr<provider_llm_manager::LLMManaging> manager, std::shared_ptr<ModelSelectionCapability> selection) {
  // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the box
  // before startObserving runs, because shared_from_this throws on an object that has no owner.
  std::shared_ptr<LLMProviderManagerBox> box(new LLMProviderManagerBox(std::move(manager), std::move(selection)));
  box->refresh();
  box->startObserving();
  return box;
}

std::shared_ptr<LLMProviderManagerBox> LLMProviderManagerBox::make(
    std::shared_ptr<provider_llm_manager::LLMManaging> manager) {
  // The adapter gets a copy of the manager pointer; it is moved from on the next line, once the
  // adapter exists.
  auto selection = std::make_shared<ModelSelectionCapabilityAdapter>(nullptr, manager, nullptr);
  return make(std::move(manager), std::move(selection));
}

void LLMProviderManagerBox::startObserving() {
  // The box owns manager_ and selection_, so a strong capture kept by either of them would form a
  // cycle and keep the box alive.
  const std::weak_ptr<LLMProviderManagerBox> weak = shared_from_this();
  observer_ = manager_->observe([weak](const provider_llm_manager::LLMManagerEvent&) {
    const auto box = weak.lock();
    if (!box) return;
    // A manager event can change the model in effect, so the last reading no longer counts as
    // fresh. This is cleared before the held_ check, so it also happens when the refresh is put
    // off.
    box->selectionJustHandled_.reset();
    if (box->held_) {
      box->missedEvent_ = true;
      return;
    }
    box->refresh();
  });
  conversationObserver_ = selection_->observeConversations([weak](const ConversationEvent& event) {
    const auto box = weak.lock();
    if (!box) return;
    // A new conversation is selected, then announced: the model in effect was read for it a moment ago.
    const auto handled = std::exchange(box->selectionJustHandled_, std::nullopt);
    // The exchange above empties the memory on whatever conversation event arrives, so it covers
    // just the next one. Selected A then created A skips the second reading; selected A, updated
    // A, created A does not skip it.
    if (event.kind == ConversationEvent::Kind::created && handled && *handled == event.conversationID) return;
    if (!provider_conversation::canChangeModelInEffect(event.kind)) return;
    box->refreshSelection();
    if (event.kind == ConversationEvent::Kind::selected && event.conversationID) {
      box->selectionJustHandled_ = event.conversationID;
    }
  });
}

void LLMProviderManagerBox::releaseRefreshes() {
  held_ = false;
  // held_ is cleared first, so an event that arrives during this refresh is handled at once. Ten
  // missed events cost one refresh, and a second release with no event in between does nothing.
  if (std::exchange(missedEvent_, false)) refresh();
}

void LLMProviderManagerBox::refreshSelection() {
  platform::async::assertMainActor("LLMProviderManagerBox::refreshSelection");
  const auto effective = selection_->effectiveModelID();
  std::optional<std::string> modelID;
  if (effective) modelID = effective->rawValue();
  // Two empty optionals compare equal, so going from no model to no model stays silent.
  if (modelID == selectedModelID_) return;
  takeSelection(effective);
  observers_.notify(Event::stateChanged);
}

void LLMProviderManagerBox::takeSelection(const std::optional<kit_llm::LLMModelID>& effective) {
  if (!effective) {
    selectedProviderID_.reset();
    selectedModel_.reset();
    selectedModelID_.reset();
    return;
  }
  selectedProviderID_ = effective->providerID();
  selectedModel_ = effective->modelID();
  selectedModelID_ = effective->rawValue();
}

void LLMProviderManagerBox::refresh() {
  platform::async::assertMainActor("LLMProviderManagerBox::refresh");
  takeSelection(selection_->effectiveModelID());
  // The new lists are built in locals and put in place after the loop, so observers are told once
  // the three of them agree.
  ProviderInfos infos;
  ModelIDs ids;
  ModelInfos models;
  for (const auto& provider : manager_->allProviders()) {
    auto info = provider->providerInfo();
    auto list = provider->models();
    std::vector<std::string> listIDs;
    for (const auto& model : list) listIDs.push_back(model.id);
    // A provider without models still gets an entry, with an empty list. If an id comes twice, the
    // later list replaces the earlier one.
    ids.insert_or_assign(info.id, std::move(listIDs));
    models.insert_or_assign(info.id, std::move(list));
    // The record is moved last because its id is the key of both maps above.
    infos.push_back(std::move(info));
  }
  providerInfos_ = std::make_shared<const ProviderInfos>(std::move(infos));
  modelIDs_ = std::make_shared<const ModelIDs>(std::move(ids));
  modelInfos_ = std::make_shared<const ModelInfos>(std::move(models));
  observers_.notify(Event::stateChanged);
}

std::optional<kit_llm::LLMProviderInfo> LLMProviderManagerBox::providerInfo(const std::string& providerID) const {
  platform::async::assertMainActor("LLMProviderManagerBox::providerInfo");
  const auto found = std::find_if(providerInfos_->begin(), providerInfos_->end(),
                                  [&](const auto& info) { return info.id == providerID; });
  if (found == providerInfos_->end()) return std::nullopt;
  return *found;
}

std::vector<std::string> LLMProviderManagerBox::modelIDs(const std::string& providerID) const {
  const auto found = modelIDs_->find(providerID);
  // An unknown provider gives the same empty list as a provider without models.
  return found == modelIDs_->end() ? std::vector<std::string>() : found->second;
}

std::optional<std::string> LLMProviderManagerBox::modelID(const std::string& providerID, const std::string& model) const {
  const auto id = manager_->resolveModelID(providerID, model);
  if (!id) return std::nullopt;
  return id->rawValue();
}

std::optional<provider_llm_manager::LLMModelRoute> LLMProviderManagerBox::resolveRoute(
    const std::string& rawModelID) const {
  const auto id = kit_llm::LLMModelID::fromRawValue(rawModelID);
  if (!id) return std::nullopt;
  return manager_->resolveRoute(*id);
}

std::shared_ptr<kit_llm::LLMModelDownloadProviding> LLMProviderManagerBox::downloadProvider(
    const std::string& providerID) const {
  // The cast gives null both for a null provider and for one that does not implement the download
  // interface.
  return std::dynamic_pointer_cast<kit_llm::LLMModelDownloadProviding>(manager_->provider(providerID));
}

}  // namespace kivo::plugin_model_selector

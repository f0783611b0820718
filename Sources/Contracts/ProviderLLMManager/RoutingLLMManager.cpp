/*
 * Keeps providers by id, one selected model and a table of observers, and forwards model requests
 * to a registered provider. send and stream run forwardedRequest on the main actor, which picks
 * the target through resolveSendTarget, and then call that provider. Registering, unregistering
 * and refreshing first broadcast their own event and then run reconcileSelection, which keeps,
 * replaces or clears the selection. Whatever sets the selection after construction also calls
 * persistSelection, which retires the earlier-format values.
 */
#include "ProviderLLMManager/RoutingLLMManager.hpp"

#include <algorithm>

#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderLLMManager/LLMProviderManagerError.hpp"

namespace kivo::provider_llm_manager {

using kit_llm::LLMModelID;
using kit_llm::LLMProviderInfo;
using kit_llm::LLMRequest;
using kit_llm::LLMResponse;
using platform::async::Task;
using platform::foundation::UUID;
using platform::log::pub;

namespace {

constexpr const char* managerID = "llm-provider-manager";

LLMManagerEvent selectionChanged(const std::optional<LLMModelID>& selection, ModelSelectionReason reason) {
  if (!selection) return {LLMManagerEvent::SelectionChanged{std::nullopt, std::nullopt, reason}};
  return {LLMManagerEvent::SelectionChanged{selection->providerID(), selection->modelID(), reason}};
}

}  // namespace

// The stored values cannot be checked yet, since no provider is registered; they wait for
// reconcileSelection.
RoutingLLMManager::RoutingLLMManager(LogIdentity log) : log_(log), observers_(std::make_shared<ObserverTable>()) {
  const auto store = LLMManagerUserDefaults::store();
  if (auto stored = store->stringForKey(std::string(LLMManagerUserDefaults::selectedModelIDKey))) {
    selectedModelID_ = LLMModelID::fromRawValue(*stored);
  }
  legacySelectedProviderID_ = store->stringForKey(std::string(LLMManagerUserDefaults::selectedProviderIDKey));
  legacySelectedModel_ = store->stringForKey(std::string(LLMManagerUserDefaults::selectedModelKey));
  // Makes the first reconciliation that runs to its end without a reason announce the selection,
  // even if it is unchanged. An earlier-format model without a provider does not count.
  pendingRestoreBroadcast_ = selectedModelID_.has_value() || legacySelectedProviderID_.has_value();
}

// As a provider

std::string RoutingLLMManager::id() const { return managerID; }

LLMProviderInfo RoutingLLMManager::providerInfo() const {
  return LLMProviderInfo(managerID, "LLM Manager", "", "", {}, true, std::nullopt, kit_llm::LLMProviderType::local,
                         kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
}

// Rewrites the request for its target: the provider's declared id, a plain model name and no model
// id.
std::pair<LLMManaging::ProviderPtr, LLMRequest> RoutingLLMManager::forwardedRequest(LLMRequest request) const {
  auto target = resolveSendTarget(request.providerID, request.modelID);
  // A model name in the request wins only if the target lists it. An unlisted name is dropped
  // without an error: asking for "x" from a named provider whose default is "y" sends "y".
  if (!request.modelID && request.model && isModel(*request.model, *target.provider)) target.model = request.model;
  request.providerID = target.provider->providerInfo().id;
  request.modelID.reset();
  request.model = std::move(target.model);
  return {std::move(target.provider), std::move(request)};
}

Task<LLMResponse> RoutingLLMManager::send(LLMRequest request) {
  // Keeps the manager alive until the main-actor hop has run. The manager must be owned by a
  // shared_ptr, or shared_from_this throws.
  auto self = shared_from_this();
  auto route = [self, request = std::move(request)]() mutable { return self->forwardedRequest(std::move(request)); };
  auto hop = platform::async::runOnMainActor(std::move(route));
  auto [target, forwarded] = co_await hop;
  // The local target keeps the provider alive until its response arrives, even if it is
  // unregistered meanwhile.
  auto sending = target->send(std::move(forwarded));
  auto response = co_await std::move(sending);
  co_return response;
}

Task<LLMResponse> RoutingLLMManager::stream(LLMRequest request, ChunkHandler onChunk) {
  auto self = shared_from_this();
  auto route = [self, request = std::move(request)]() mutable { return self->forwardedRequest(std::move(request)); };
  auto hop = platform::async::runOnMainActor(std::move(route));
  auto [target, forwarded] = co_await hop;
  // A target without the streaming interface is answered through send, and onChunk is then never
  // called.
  if (auto* streaming = dynamic_cast<kit_llm::LLMStreamingProviding*>(target.get())) {
    auto streamed = streaming->stream(std::move(forwarded), std::move(onChunk));
    auto response = co_await std::move(streamed);
    co_return response;
  }
  auto sending = target->send(std::move(forwarded));
  auto response = co_await std::move(sending);
  co_return response;
}

RoutingLLMManager::SendTarget RoutingLLMManager::resolveSendTarget(const std::optional<std::string>& providerID,
                                                                   const std::optional<LLMModelID>& modelID) const {
  // A model id is binding: it overrides providerID, and if it has no route the call throws instead
  // of trying the selection or a default.
  if (modelID) {
    if (auto route = resolveRoute(*modelID)) {
      if (auto found = provider(route->providerID)) return {std::move(found), route->modelName};
    }
    throw LLMProviderManagerError::modelNotFound(modelID->rawValue());
  }

  ProviderPtr target;
  if (providerID) {
    target = provider(*providerID);
    if (!target) {
      log_.logger.error(pub(log_.prefix()), "requested provider not found: ", pub(*providerID));
      throw LLMProviderManagerError::providerNotFound(*providerID);
    }
  } else {
    // With no provider named, the selected one is tried, then the first registered.
    if (selectedModelID_) target = provider(selectedModelID_->providerID());
    if (!target && !providerOrder_.empty()) target = provider(providerOrder_.front());
    if (!target) {
      log_.logger.error(pub(log_.prefix()), "no provider configured, throwing noProviderConfigured");
      throw LLMProviderManagerError::noProviderConfigured();
    }
  }

  const auto info = target->providerInfo();
  std::optional<std::string> model;
  // The selected model applies only when the request names no provider. With model "m2" of
  // provider "a" selected and "m1" as the default of "a", a request without a provider gets "m2"
  // and one naming "a" gets "m1".
  if (!providerID && selectedModelID_ && info.id == selectedModelID_->providerID() &&
      isModel(selectedModelID_->modelID(), *target)) {
    model = selectedModelID_->modelID();
  } else if (!info.defaultModel.empty()) {
    model = info.defaultModel;
  } else if (auto listed = target->models(); !listed.empty()) {
    model = listed.front().id;
  }
  // With no default and an empty list the model stays absent, which is not an error here.
  return {std::move(target), std::move(model)};
}

// Registry

std::shared_ptr<LLMManagerObserverHandle> RoutingLLMManager::observe(Observer observer) {
  const UUID identity = UUID::random();
  observers_->emplace(identity, std::make_shared<Observer>(std::move(observer)));
  // Held weakly, so cancelling a handle after the manager is gone does nothing.
  std::weak_ptr<ObserverTable> table = observers_;
  return std::make_shared<DefaultLLMManagerObserverHandle>([table, identity] {
    if (auto observers = table.lock()) observers->erase(identity);
  });
}

void RoutingLLMManager::broadcast(const LLMManagerEvent& event) const {
  // Iterates over a copy, so observers may observe or cancel while being called. One cancelled
  // midway still receives this event.
  const ObserverTable snapshot = *observers_;
  for (const auto& [identity, observer] : snapshot) (*observer)(event);
}

std::vector<LLMManaging::ProviderPtr> RoutingLLMManager::allProviders() const {
  std::vector<ProviderPtr> answer;
  for (const auto& providerID : providerOrder_) {
    if (auto found = provider(providerID)) answer.push_back(std::move(found));
  }
  return answer;
}

LLMManaging::ProviderPtr RoutingLLMManager::provider(const std::string& providerID) const {
  auto found = providers_.find(providerID);
  return found == providers_.end() ? nullptr : found->second;
}

void RoutingLLMManager::registerProvider(ProviderPtr newProvider) {
  const std::string providerID = newProvider->providerInfo().id;
  // Checked before any state changes, so a refused provider leaves nothing behind.
  if (providerID.empty()) {
    log_.logger.error(pub(log_.prefix()), "register failed: empty provider id", pub(" ➡️ ignored"));
    throw LLMProviderManagerError::emptyProviderID();
  }
  const bool replaced = providers_.contains(providerID);
  // A replacement keeps its place in the order, which matters because the front provider is the
  // fallback.
  if (!replaced) providerOrder_.push_back(providerID);
  providers_[providerID] = std::move(newProvider);
  // Sent before the selection is reconciled, so observers of this event still read the previous
  // selection.
  broadcast({LLMManagerEvent::ProvidersChanged{
      providerID, replaced ? ProviderChangeReason::replaced : ProviderChangeReason::added}});
  reconcileSelection(false, std::nullopt);
}

void RoutingLLMManager::unregisterProvider(const std::string& providerID) {
  if (!providers_.erase(providerID)) return;
  // Taken before the broadcast and passed as force, which tells reconcileSelection that the
  // selection's provider was removed and is not merely awaited.
  const bool wasSelected =
      (selectedModelID_ && selectedModelID_->providerID() == providerID) || legacySelectedProviderID_ == providerID;
  providerOrder_.erase(std::remove(providerOrder_.begin(), providerOrder_.end(), providerID), providerOrder_.end());
  broadcast({LLMManagerEvent::ProvidersChanged{providerID, ProviderChangeReason::removed}});
  reconcileSelection(wasSelected, std::nullopt);
}

std::vector<std::string> RoutingLLMManager::modelsForProviderID(const std::string& providerID) const {
  auto found = provider(providerID);
  return found ? modelIDs(*found) : std::vector<std::string>{};
}

// Selection

std::optional<std::string> RoutingLLMManager::selectedProviderID() const {
  return selectedModelID_ ? std::optional<std::string>(selectedModelID_->providerID()) : std::nullopt;
}

std::optional<std::string> RoutingLLMManager::selectedModel() const {
  return selectedModelID_ ? std::optional<std::string>(selectedModelID_->modelID()) : std::nullopt;
}

void RoutingLLMManager::select(const std::string& providerID, const std::optional<std::string>& model,
                               ModelSelectionReason reason) {
  auto resolved = resolveModelID(providerID, model);
  if (!resolved) return;
  // Compared before resolved is moved from.
  const bool unchanged = selectedModelID_ == resolved;
  selectedModelID_ = std::move(resolved);
  // Runs even when nothing changed, which also clears any earlier-format values.
  persistSelection();
  if (!unchanged) broadcast(selectionChanged(selectedModelID_, reason));
}

void RoutingLLMManager::select(const LLMModelID& modelID, ModelSelectionReason reason) {
  // Unlike the other overload, this one writes nothing when the selection is unchanged.
  if (!hasRoute(modelID) || selectedModelID_ == modelID) return;
  selectedModelID_ = modelID;
  persistSelection();
  broadcast(selectionChanged(selectedModelID_, reason));
}

void RoutingLLMManager::notifyModelsRefreshed(const std::string& providerID) {
  broadcast({LLMManagerEvent::ModelsRefreshed{providerID}});
  reconcileSelection(false, ModelSelectionReason::remoteModelsRefreshed);
}

// Brings the selection in line with the registered providers. Without force, a selection whose
// provider is unknown is left alone, since that provider may be registered later. For example,
// with a model of "b" stored, registering "a" changes nothing, registering "b" confirms the model
// if it has a route, and unregistering "b" then forces a move to the default model of "a".
void RoutingLLMManager::reconcileSelection(bool force, std::optional<ModelSelectionReason> reason) {
  const auto previous = selectedModelID_;
  auto defaultModelOf = [this](const std::string& providerID) { return resolveModelID(providerID, std::nullopt); };
  // Only the first registered provider is tried.
  auto fallback = [&]() -> std::optional<LLMModelID> {
    if (providerOrder_.empty()) return std::nullopt;
    return defaultModelOf(providerOrder_.front());
  };

  std::optional<LLMModelID> next;
  if (selectedModelID_) {
    const std::string providerID = selectedModelID_->providerID();
    if (hasRoute(*selectedModelID_)) {
      next = selectedModelID_;
    } else if (providers_.contains(providerID)) {
      // The provider is present but its model is gone, so its own default is preferred to another
      // provider's.
      next = defaultModelOf(providerID);
      if (!next) next = fallback();
    } else if (force) {
      next = fallback();
    } else {
      // Leaves before persisting, so the stored choice survives and the restore announcement stays
      // pending.
      return;
    }
  } else if (legacySelectedProviderID_) {
    const std::string providerID = *legacySelectedProviderID_;
    if (providers_.contains(providerID)) {
      // An earlier-format choice is tried as stored, then as its provider's default, then as the
      // fallback.
      if (legacySelectedModel_) next = resolveModelID(providerID, legacySelectedModel_);
      if (!next) next = defaultModelOf(providerID);
      if (!next) next = fallback();
    } else if (force) {
      next = fallback();
    } else {
      return;
    }
  } else {
    // With nothing selected or stored, the first registered provider's default is taken, so a
    // selection can appear without a select call.
    next = fallback();
  }

  // Set and stored before any broadcast, so observers read the new selection from the manager.
  selectedModelID_ = next;
  persistSelection();

  // A model refresh passes a reason and so skips this block, leaving the announcement for a later
  // registration or removal.
  if (pendingRestoreBroadcast_ && !reason) {
    pendingRestoreBroadcast_ = false;
    if (next) {
      // Also sent when the stored choice had to be replaced by another model.
      broadcast(selectionChanged(next, ModelSelectionReason::appRestore));
    } else if (previous) {
      broadcast(selectionChanged(std::nullopt, ModelSelectionReason::providerChanged));
    }
    return;
  }
  if (next == previous) return;
  broadcast(selectionChanged(next, reason.value_or(ModelSelectionReason::providerChanged)));
}

// Writes the current selection and drops the earlier format, both in the store and in memory.
void RoutingLLMManager::persistSelection() {
  const auto store = LLMManagerUserDefaults::store();
  try {
    if (selectedModelID_) {
      store->set(std::string(LLMManagerUserDefaults::selectedModelIDKey), selectedModelID_->rawValue());
    } else {
      store->removeObject(std::string(LLMManagerUserDefaults::selectedModelIDKey));
    }
    // Removed only after the new key is written, so a write that throws leaves the earlier keys
    // stored.
    store->removeObject(std::string(LLMManagerUserDefaults::selectedProviderIDKey));
    store->removeObject(std::string(LLMManagerUserDefaults::selectedModelKey));
  } catch (const std::exception&) {
    // The selection stays in memory.
  }
  // Cleared even after a failed write, so later reconciliations go by selectedModelID_ alone.
  legacySelectedProviderID_.reset();
  legacySelectedModel_.reset();
}

}  // namespace kivo::provider_llm_manager

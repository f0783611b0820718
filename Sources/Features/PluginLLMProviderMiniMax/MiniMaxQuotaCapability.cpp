/*
 * Works out which provider id is in effect, caches it, and calls registered callbacks when a new
 * result differs from the cache. Events from the LLM manager and, when present, the conversation
 * manager all lead to refreshEffectiveProvider, which resolves, compares, stores and then
 * notifies. The adapter has to be built through make, because its observations need weak pointers
 * to an object already owned by a shared_ptr. One remembered selection lets a conversation event
 * skip work the selection observer has just done.
 */
#include "PluginLLMProviderMiniMax/MiniMaxQuotaCapability.hpp"

#include <utility>
#include <vector>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::plugin_llm_provider_minimax {

using provider_conversation::ConversationEvent;

MiniMaxQuotaCapabilityAdapter::MiniMaxQuotaCapabilityAdapter(
    std::shared_ptr<provider_llm_manager::LLMManaging> llmManager,
    std::shared_ptr<provider_conversation::ConversationManaging> conversations)
    : llmManager_(std::move(llmManager)), conversations_(std::move(conversations)) {
  // Filled before any observation exists, so the first event is compared with a real result.
  cachedProviderID_ = resolveEffectiveProviderID();
}

std::shared_ptr<MiniMaxQuotaCapabilityAdapter> MiniMaxQuotaCapabilityAdapter::make(
    std::shared_ptr<provider_llm_manager::LLMManaging> llmManager,
    std::shared_ptr<provider_conversation::ConversationManaging> conversations) {
  auto adapter = std::make_shared<MiniMaxQuotaCapabilityAdapter>(std::move(llmManager), std::move(conversations));
  // Kept out of the constructor: weak_from_this gives an empty pointer until the shared_ptr owns
  // the object, and every callback would then do nothing.
  adapter->startObservations();
  return adapter;
}

void MiniMaxQuotaCapabilityAdapter::startObservations() {
  std::weak_ptr<MiniMaxQuotaCapabilityAdapter> weak = weak_from_this();
  managerHandle_ = llmManager_->observe([weak](const provider_llm_manager::LLMManagerEvent&) {
    if (auto self = weak.lock()) self->refreshEffectiveProvider();
  });
  if (!conversations_) return;
  conversationHandle_ = conversations_->addConversationObserver([weak](const ConversationEvent& event) {
    auto self = weak.lock();
    if (!self) return;
    // A selection change reaches the selection observers, then the conversation observers; the
    // provider was worked out for it a moment ago. A new conversation is selected, then announced.
    const auto handled = std::exchange(self->selectionJustHandled_, std::nullopt);
    // Two layers of optional: the outer one says whether a selection is remembered, the inner one
    // is the selection itself, which may be none.
    if (handled && *handled == event.conversationID) {
      if (event.kind == ConversationEvent::Kind::selected) {
        // The exchange above took the note away, so it is put back for a `created` event that may
        // follow. For a new conversation A, `selected` A is skipped and keeps the note, then
        // `created` A is skipped and uses it up.
        if (event.conversationID) self->selectionJustHandled_ = handled;
        return;
      }
      if (event.kind == ConversationEvent::Kind::created) return;
    }
    if (provider_conversation::canChangeModelInEffect(event.kind)) self->refreshEffectiveProvider();
  });
  selectionHandle_ = conversations_->addSelectedConversationObserver(
      [weak](const std::optional<platform::foundation::UUID>& selection) {
        auto self = weak.lock();
        if (!self) return;
        self->refreshEffectiveProvider();
        // Must come after the refresh, which clears this field.
        self->selectionJustHandled_ = selection;
      });
}

std::optional<std::string> MiniMaxQuotaCapabilityAdapter::resolveEffectiveProviderID() const {
  if (conversations_) {
    if (auto selected = conversations_->selectedConversationID()) {
      if (auto text = conversations_->modelID(selected)) {
        if (auto modelID = kit_llm::LLMModelID::fromRawValue(*text)) {
          // A model without a route falls through to the manager's own selection.
          if (llmManager_->hasRoute(*modelID)) return modelID->providerID();
        }
      }
    }
  }
  // A route's provider is the one registered under the model id's provider part.
  if (auto selected = llmManager_->selectedModelID()) {
    if (llmManager_->hasRoute(*selected)) return selected->providerID();
  }
  return llmManager_->selectedProviderID();
}

void MiniMaxQuotaCapabilityAdapter::refreshEffectiveProvider() {
  selectionJustHandled_.reset();
  auto providerID = resolveEffectiveProviderID();
  if (providerID == cachedProviderID_) return;
  // Stored before the callbacks run, so one that asks for effectiveProviderID gets the new value.
  cachedProviderID_ = providerID;
  // By key: a callback may cancel its own or another observation (a cancelled one is not called).
  std::vector<std::uint64_t> keys;
  for (const auto& entry : observers_) keys.push_back(entry.first);
  for (const auto key : keys) {
    const auto found = observers_.find(key);
    if (found == observers_.end()) continue;
    // A copy, since a callback that cancels itself erases its map entry and would otherwise
    // destroy the function while it runs.
    auto callback = found->second;
    callback(providerID);
  }
}

std::shared_ptr<MiniMaxQuotaObserverHandle> MiniMaxQuotaCapabilityAdapter::observe(Callback callback) {
  // Keys are not reused after a cancel, so an old handle cannot remove a later callback.
  const auto key = nextObserverKey_++;
  observers_.emplace(key, std::move(callback));
  std::weak_ptr<MiniMaxQuotaCapabilityAdapter> weak = weak_from_this();
  return std::make_shared<platform::observation::CancelOnceHandle>([weak, key] {
    if (auto self = weak.lock()) self->observers_.erase(key);
  });
}

void MiniMaxQuotaCapabilityAdapter::stop() {
  if (managerHandle_) managerHandle_->cancel();
  if (conversationHandle_) conversationHandle_->cancel();
  if (selectionHandle_) selectionHandle_->cancel();
  managerHandle_.reset();
  conversationHandle_.reset();
  selectionHandle_.reset();
  // Handles still held outside then erase a key that is gone, which does nothing.
  observers_.clear();
}

}  // namespace kivo::plugin_llm_provider_minimax

/*
 * Passes changes from the conversation, message and LLM managers on to the context buttons.
 * ContextToolbarObserver subscribes to the managers and calls the matching method of
 * ContextToolbarState, which drops what does not concern the selected conversation and sends the
 * rest to its subscribers as events.
 */
#include "PluginLLMContext/ContextToolbarState.hpp"

#include <utility>

#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::plugin_llm_context {

using platform::foundation::UUID;

void ContextToolbarState::updateSelectedConversation(const std::optional<UUID>& conversationID) {
  if (conversationID == selected_) return;
  // Stored before the event goes out, so a handler that reads selectedConversationID() already
  // gets the new id.
  selected_ = conversationID;
  observers_.notifyEveryRegistered(Event{Event::Kind::selectedConversationChanged, conversationID});
}

void ContextToolbarState::messagesDidChange(UUID conversationID) {
  // With nothing selected this never matches, so insertions are dropped until there is a
  // selection.
  if (selected_ != conversationID) return;
  observers_.notifyEveryRegistered(Event{Event::Kind::messagesChanged, conversationID});
}

// Carries no id, since the event is not tied to one conversation; it is sent whatever is selected.
void ContextToolbarState::llmDidChange() { observers_.notifyEveryRegistered(Event{Event::Kind::llmChanged, std::nullopt}); }

std::shared_ptr<platform::observation::ObservationHandle> ContextToolbarState::observe(Handler handler) {
  return observers_.add(std::move(handler));
}

std::shared_ptr<ContextToolbarObserver> ContextToolbarObserver::start(
    const std::shared_ptr<ContextToolbarState>& state, provider_conversation::ConversationManaging& conversations,
    provider_message::MessageManaging& messages, provider_llm_manager::LLMManaging& llm) {
  auto observer = std::make_shared<ContextToolbarObserver>();
  // Observers registered on the state before this call are told of the initial selection as well,
  // if it differs from the one held.
  state->updateSelectedConversation(conversations.selectedConversationID());
  // Each handler locks this pointer per call, so a manager that still holds a handler does not
  // keep the state alive, and a call after the state is gone does nothing.
  const std::weak_ptr<ContextToolbarState> weak = state;
  observer->conversationHandle_ = conversations.addSelectedConversationObserver([weak](const std::optional<UUID>& id) {
    if (const auto target = weak.lock()) target->updateSelectedConversation(id);
  });
  observer->messageHandle_ =
      messages.addMessageInsertedObserver([weak](const provider_message::Message&, const UUID& conversationID) {
        if (const auto target = weak.lock()) target->messagesDidChange(conversationID);
      });
  observer->llmHandle_ = llm.observe([weak](const provider_llm_manager::LLMManagerEvent&) {
    if (const auto target = weak.lock()) target->llmDidChange();
  });
  return observer;
}

void ContextToolbarObserver::cancel() {
  // Each field is emptied before its handle is cancelled, so a second cancel() finds nothing left
  // to do.
  if (auto handle = std::exchange(conversationHandle_, nullptr)) handle->cancel();
  if (auto handle = std::exchange(messageHandle_, nullptr)) handle->cancel();
  if (auto handle = std::exchange(llmHandle_, nullptr)) handle->cancel();
}

}  // namespace kivo::plugin_llm_context

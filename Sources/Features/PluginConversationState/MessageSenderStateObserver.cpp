/*
 * Translates the sender's turn events into partial updates of the shared state provider. make()
 * builds the observer and subscribes it, process() maps an event to an Update that names the
 * activity alone, and cancel() ends the subscription.
 */
#include "PluginConversationState/MessageSenderStateObserver.hpp"

#include <utility>

namespace kivo::plugin_conversation_state {

using provider_agent_loop::AgentLoopOutcome;
using provider_message_sender::MessageSenderEvent;
using Update = ConversationStateProvider::Update;

std::shared_ptr<MessageSenderStateObserver> MessageSenderStateObserver::make(
    provider_message_sender::MessageSendingProviding& sender, std::shared_ptr<ConversationStateProvider> provider) {
  auto observer = std::make_shared<MessageSenderStateObserver>(std::move(provider));
  // A strong capture would let the subscription keep the observer alive; with a weak one, an event
  // after its end is ignored.
  std::weak_ptr<MessageSenderStateObserver> weak = observer;
  observer->handle_ = sender.addObserver([weak](const MessageSenderEvent& event) {
    if (auto self = weak.lock()) self->process(event);
  });
  return observer;
}

void MessageSenderStateObserver::cancel() {
  // handle_ is emptied before the call, so a second cancel() finds null and does nothing.
  if (auto handle = std::exchange(handle_, nullptr)) handle->cancel();
}

void MessageSenderStateObserver::process(const MessageSenderEvent& event) {
  if (const auto* started = event.as<MessageSenderEvent::Started>()) {
    provider_->update(started->conversationID, Update{.activity = ConversationStateProvider::Activity::sending});
  } else if (const auto* completed = event.as<MessageSenderEvent::TurnCompleted>()) {
    // A suspended turn is to go on later, so its activity, for example waitingForUser, stays in
    // the snapshot.
    if (completed->outcome.kind() == AgentLoopOutcome::Kind::suspended) return;
    provider_->update(completed->conversationID, Update{.clearActivity = true});
  } else if (const auto* failed = event.as<MessageSenderEvent::TurnFailed>()) {
    provider_->update(failed->conversationID, Update{.clearActivity = true});
  }
}

}  // namespace kivo::plugin_conversation_state

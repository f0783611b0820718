#pragma once

#include <memory>

#include "PluginConversationState/ConversationStateProvider.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"

namespace kivo::plugin_conversation_state {

// Marks a conversation `sending` when the sender starts a turn and clears the activity when the
// turn ends (other than suspended) or fails. Changes no other field.
class MessageSenderStateObserver final {
 public:
  // Subscribes at once; the subscription holds the observer weakly.
  static std::shared_ptr<MessageSenderStateObserver> make(provider_message_sender::MessageSendingProviding& sender,
                                                          std::shared_ptr<ConversationStateProvider> provider);

  explicit MessageSenderStateObserver(std::shared_ptr<ConversationStateProvider> provider)
      : provider_(std::move(provider)) {}

  void process(const provider_message_sender::MessageSenderEvent& event);
  void cancel();

 private:
  std::shared_ptr<ConversationStateProvider> provider_;
  std::shared_ptr<provider_message_sender::MessageSenderObserverHandle> handle_;
};

}  // namespace kivo::plugin_conversation_state

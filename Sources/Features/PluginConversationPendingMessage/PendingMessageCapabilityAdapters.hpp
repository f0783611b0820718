/*
 * Forwards the pending list's narrow calls to the conversation manager and the message sender, so
 * the list's code can depend on the capability interfaces alone. The adapters cache nothing: each
 * query asks the service again. They share ownership of their service, which therefore lives at
 * least as long as the adapter.
 */
#pragma once

#include <memory>

#include "PluginConversationPendingMessage/PendingMessageCapabilities.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"

namespace kivo::plugin_conversation_pending_message {

// The selection capability over the conversation manager.
class PendingMessageConversationCapabilityAdapter final : public PendingMessageConversationCapability {
 public:
  // The pointer must not be null, as the methods use it unchecked; onBoot creates the adapter only
  // after resolving the service.
  explicit PendingMessageConversationCapabilityAdapter(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations)
      : conversations_(std::move(conversations)) {}

  std::optional<UUID> selectedConversationID() override { return conversations_->selectedConversationID(); }
  std::shared_ptr<PendingMessageConversationObserverHandle> observeSelectedConversation(
      SelectionCallback callback) override;

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
};

// The queue capability over the message sender; of the sender's events only queue changes pass.
class PendingMessageSendingCapabilityAdapter final : public PendingMessageSendingCapability {
 public:
  explicit PendingMessageSendingCapabilityAdapter(
      std::shared_ptr<provider_message_sender::MessageSendingProviding> sender)
      : sender_(std::move(sender)) {}

  // The list is returned by value, so a caller has to ask again after a change event.
  std::vector<provider_message_sender::PendingChatMessage> pendingMessages(UUID conversationID) override {
    return sender_->pendingMessages(conversationID);
  }
  std::shared_ptr<PendingMessageSendingObserverHandle> addObserver(EventCallback callback) override;
  // Nothing is returned, so the call does not tell whether an entry was removed.
  void cancelPendingMessage(UUID id, UUID conversationID) override {
    sender_->removePendingMessage(id, conversationID);
  }

 private:
  std::shared_ptr<provider_message_sender::MessageSendingProviding> sender_;
};

}  // namespace kivo::plugin_conversation_pending_message

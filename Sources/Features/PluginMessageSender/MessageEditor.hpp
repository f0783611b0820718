#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageSender/MessageEditing.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"

namespace kivo::plugin_message_sender {

// Edits the newest message the user really wrote in a conversation and sends it again in its
// place. A real user message has the user role, is no timeline row and carries no
// "kivo.backgroundNotification" metadata entry (the notices the tool runtime posts for background
// tasks). The newest is the one with the latest `createdAt`, equal times going to the greater id
// text.
//
// One edit is active for the whole editor; a begin in another conversation replaces it silently.
// Committing stops a running or suspended turn (giving up after cancelTimeoutNanoseconds), removes
// the target message and everything after it, commits the edited text through the sender and has
// the tool calls of the removed turns deleted. It starts no turn tracking: the caller hands the
// returned commit to the sender's startTurn. Failures are MessageEditError; a failed commit keeps
// the edit active.
//
// Main actor only. Writes no log lines.
class MessageEditor final : public provider_message_sender::MessageEditingProviding,
                            public std::enable_shared_from_this<MessageEditor> {
 public:
  using UUID = platform::foundation::UUID;
  using MessageEditDraft = provider_message_sender::MessageEditDraft;
  using MessageEditEligibility = provider_message_sender::MessageEditEligibility;
  using MessageSendCommit = provider_message_sender::MessageSendCommit;
  // Removes the tool calls of those turns of the conversation; absent when there is no tool manager.
  using ToolCallDeleter = std::function<platform::async::Task<void>(std::vector<UUID> turnIDs, UUID conversationID)>;

  static constexpr std::string_view backgroundNotificationKey = "kivo.backgroundNotification";
  static constexpr std::uint64_t defaultCancelTimeoutNanoseconds = 5'000'000'000;

  static std::shared_ptr<MessageEditor> make(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<provider_message::MessageManaging> messages,
      std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop,
      std::shared_ptr<provider_message_sender::MessageSendingProviding> messageSending,
      ToolCallDeleter deleteToolCalls);

  MessageEditEligibility editEligibility(const provider_message::Message& message, UUID conversationID) override;
  bool beginEditing(const provider_message::Message& message, UUID conversationID) override;
  void cancelEditing(UUID conversationID) override;
  platform::async::Task<MessageSendCommit> commitEdit(MessageEditDraft draft) override;
  std::shared_ptr<provider_message_sender::MessageEditingObserverHandle> addObserver(Callback callback) override;

  const std::optional<MessageEditDraft>& activeDraft() const noexcept { return activeDraft_; }
  bool isSubmitting() const noexcept { return isSubmitting_; }
  std::uint64_t cancelTimeoutNanoseconds() const noexcept { return cancelTimeoutNanoseconds_; }
  void setCancelTimeoutNanoseconds(std::uint64_t nanoseconds) noexcept { cancelTimeoutNanoseconds_ = nanoseconds; }

  static bool isRealUserMessage(const provider_message::Message& message);

 private:
  MessageEditor(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                std::shared_ptr<provider_message::MessageManaging> messages,
                std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop,
                std::shared_ptr<provider_message_sender::MessageSendingProviding> messageSending,
                ToolCallDeleter deleteToolCalls);

  std::optional<provider_message::Message> latestRealUserMessage(const UUID& conversationID);
  // The target message and every later one, oldest first; fails when the target is gone, the draft
  // is empty or a real user message follows the target.
  std::vector<provider_message::Message> messagesFromTarget(const MessageEditDraft& draft);
  // Cancels the conversation's turn and waits for it to end: true when it ended within the time-out.
  platform::async::Task<bool> settleTurn(UUID conversationID);
  void notify(const provider_message_sender::MessageEditingEvent& event);

  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  ToolCallDeleter deleteToolCalls_;
  std::shared_ptr<provider_message_sender::MessageSendingProviding> messageSending_;
  std::unordered_map<UUID, Callback> observers_;
  std::optional<MessageEditDraft> activeDraft_;
  bool isSubmitting_ = false;
  std::uint64_t cancelTimeoutNanoseconds_ = defaultCancelTimeoutNanoseconds;
};

}  // namespace kivo::plugin_message_sender

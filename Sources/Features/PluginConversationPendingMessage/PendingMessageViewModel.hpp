#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Observation/WeakObserverList.hpp"
#include "PluginConversationPendingMessage/PendingMessageCapabilities.hpp"

namespace kivo::plugin_conversation_pending_message {

// What the chat column shows of the selected conversation's pending queue. Every change of the
// selection or the list is announced to the watchers. Cancelling goes through the sender only: the
// list changes when the sender announces the shorter queue. Main actor only.
class PendingMessageViewModel {
 public:
  using Messages = std::vector<provider_message_sender::PendingChatMessage>;

  explicit PendingMessageViewModel(std::shared_ptr<PendingMessageSendingCapability> capability)
      : capability_(std::move(capability)) {}

  const std::optional<UUID>& selectedConversationID() const noexcept { return selectedConversationID_; }
  const Messages& pendingMessages() const noexcept { return pendingMessages_; }
  void setSelectedConversationID(std::optional<UUID> id);
  void setPendingMessages(Messages messages);

  // Takes a conversation's new queue when it is the selected conversation.
  void apply(Messages messages, UUID conversationID);
  // Asks the sender to drop one queued message of the selected conversation.
  void cancel(UUID messageID);

  // Called after every change of either field.
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(std::function<void()> callback) {
    return watchers_.add(std::move(callback));
  }

 private:
  std::shared_ptr<PendingMessageSendingCapability> capability_;
  std::optional<UUID> selectedConversationID_;
  Messages pendingMessages_;
  platform::observation::WeakObserverList<> watchers_;
};

// One row of the pending list, as the list view draws it.
struct PendingMessageRow {
  UUID messageID;
  // 1-based; shown as a numbered tag when the list holds more than one message, else a clock icon.
  std::size_t position = 1;
  bool isNumbered = false;
  std::string text;
  std::size_t imageCount = 0;
  std::size_t fileCount = 0;

  friend bool operator==(const PendingMessageRow&, const PendingMessageRow&) = default;
};

// The rows of the list in queue order; none (the list takes no space) without a selection or
// without queued messages.
std::vector<PendingMessageRow> pendingMessageRows(const PendingMessageViewModel& viewModel);

}  // namespace kivo::plugin_conversation_pending_message

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/RecencyOrder.hpp"
#include "ProviderAgentLoop/AgentLoopEvent.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageSender/MessageSenderBase.hpp"

namespace kivo::plugin_message_sender {

// The message sender the plugin registers. It turns what the user typed (text, images, files and
// collapsed blocks) into a user message of the conversation, or queues it while the conversation
// is busy, follows the agent turn the written message causes through the agent loop's events, and
// writes the next queued message after each turn that ended (one per turn, never after a
// suspension). It never starts a turn itself: appending the user message is what makes the agent
// loop start one.
//
// A conversation is busy while the sender follows its turn, while a written message waits for
// startTurn, while the agent loop runs a turn for it, and while it is suspended, except that the
// agent's own question to the user lets a message through when nothing is queued. An idle
// conversation takes a new message at once, ahead of messages still queued (for example restored
// ones).
//
// Rules beyond the plain flow:
// - Asynchronous commits take effect in call order, whatever the size of their attachments.
// - A message written while the agent loop's automatic reply is switched off for the conversation
//   causes no turn; its tracking ends at once, so the send returns and the queue moves on.
// - A conversation deleted during the run is forgotten: its queue, waiters and tracking are dropped
//   and it takes no further commits, turns or restored messages.
// - Stopping the selected conversation's turn announces and drains it once, also when the agent
//   loop reports the cancellation from inside its cancel.
//
// Main actor only. Writes no log lines. Agent-loop events reach it through handleAgentLoopEvent.
class MessageSender final : public provider_message_sender::MessageSenderBase,
                            public logging_kit::SuperLog<MessageSender>,
                            public std::enable_shared_from_this<MessageSender> {
 public:
  static std::string emoji() { return "📤"; }

  using PendingChatMessage = provider_message_sender::PendingChatMessage;
  using MessageSendCommit = provider_message_sender::MessageSendCommit;
  using MessageSenderEvent = provider_message_sender::MessageSenderEvent;
  using AgentLoopOutcome = provider_agent_loop::AgentLoopOutcome;

  // Registers the sender's observer of deleted conversations (holding the sender weakly).
  static std::shared_ptr<MessageSender> make(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                             std::shared_ptr<provider_message::MessageManaging> messages,
                                             std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop);
  ~MessageSender() override;

  using MessageSendingProviding::commitMessage;
  using MessageSendingProviding::commitMessageInBackground;
  using MessageSendingProviding::sendMessage;

  std::optional<MessageSendCommit> commitMessage(std::string content, std::optional<UUID> conversationID) override;
  std::optional<MessageSendCommit> commitMessage(std::string content, ImageAttachments imageAttachments,
                                                 FileAttachments fileAttachments,
                                                 std::optional<UUID> conversationID) override;
  std::optional<MessageSendCommit> commitMessage(std::string content, ImageAttachments imageAttachments,
                                                 FileAttachments fileAttachments, CollapsedBlocks collapsedBlocks,
                                                 std::optional<UUID> conversationID) override;
  Task<std::optional<MessageSendCommit>> commitMessageInBackground(std::string content,
                                                                   ImageAttachments imageAttachments,
                                                                   FileAttachments fileAttachments,
                                                                   std::optional<UUID> conversationID) override;
  Task<std::optional<MessageSendCommit>> commitMessageInBackground(std::string content,
                                                                   ImageAttachments imageAttachments,
                                                                   FileAttachments fileAttachments,
                                                                   CollapsedBlocks collapsedBlocks,
                                                                   std::optional<UUID> conversationID) override;
  Task<void> startTurn(MessageSendCommit commit) override;
  Task<void> sendMessage(std::string content, std::optional<UUID> conversationID) override;
  Task<void> sendMessage(std::string content, ImageAttachments imageAttachments, FileAttachments fileAttachments,
                         std::optional<UUID> conversationID) override;
  void cancelCurrentSend() override;
  Task<AgentLoopOutcome> resume(UUID conversationID, provider_agent_loop::AgentTurnResumeRequest request) override;

  // Every event of the agent loop, for every conversation.
  void handleAgentLoopEvent(const provider_agent_loop::AgentLoopEvent& event);
  // The persisted queues, once at boot: grouped by conversation in list order, each group replaces
  // that conversation's queue (announced with pendingMessagesChanged). Nothing is sent.
  void restorePendingMessages(const std::vector<PendingChatMessage>& messages);
  // Every queued message: conversations by ascending upper-case id text, each queue in order.
  std::vector<PendingChatMessage> pendingMessageSnapshot() const;
  // How many conversations hold an ended turn's outcome for a tracking that has yet to wait for it.
  std::size_t heldOutcomeCount() const noexcept { return completedOutcomes_.size(); }
  // How many conversations keep the turns they filter ends by.
  std::size_t filteredConversationCount() const noexcept { return turnEnds_.size(); }
  // How many conversations whose last turn's end was announced keep those turns; an older one
  // forgets them (as after a restart), as the agent loop forgets the failure a retry would read.
  static constexpr std::size_t keptEndedTurnFilters = 64;

 private:
  struct CommitOrder;

  MessageSender(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                std::shared_ptr<provider_message::MessageManaging> messages,
                std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop);

  using Metadata = provider_message::MessageMetadata;

  void recomputeSending();

  // Commits
  bool shouldQueue(const UUID& conversationID) const;
  // Trimming, blocks, the selection (when `select`), then queueing or writing. `attachmentEntries`
  // are the attachment metadata an asynchronous commit encoded beforehand.
  std::optional<MessageSendCommit> finishCommit(const UUID& conversationID, const std::string& content,
                                                const ImageAttachments& images, const FileAttachments& files,
                                                const CollapsedBlocks& blocks, bool select,
                                                const std::optional<Metadata>& attachmentEntries);
  Task<std::optional<MessageSendCommit>> commitAsync(std::string content, ImageAttachments images,
                                                     FileAttachments files, CollapsedBlocks blocks,
                                                     std::optional<UUID> conversationID);
  // Appends the user message (the conversation counts as free of stored outcomes from then on).
  void writeUserMessage(const UUID& conversationID, provider_message::Message message);

  // Turns
  platform::async::TaskHandle<void> startTurnTask(const UUID& conversationID);
  // The conversation's next outcome, or the one reported already. The wait does not keep the
  // sender alive: a sender that goes away ends its waits with `cancelled`.
  static Task<AgentLoopOutcome> waitForAgentLoop(std::weak_ptr<MessageSender> sender, UUID conversationID);
  void finishTurn(const UUID& conversationID, std::int64_t generation, const AgentLoopOutcome& outcome);
  void deliverOutcome(const UUID& conversationID, const AgentLoopOutcome& outcome);
  bool alreadyNotifiedTerminal(const std::optional<UUID>& turnID, const UUID& conversationID);
  void drainNextPendingMessage(const UUID& conversationID);
  void handleConversationDeleted(const UUID& conversationID);

  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::unordered_map<UUID, platform::async::TaskHandle<void>> currentTasks_;
  std::unordered_map<UUID, std::int64_t> turnGenerations_;
  std::unordered_set<UUID> drainingConversations_;
  std::unordered_set<UUID> pendingTurnStarts_;
  std::unordered_map<UUID, std::vector<platform::async::Continuation<AgentLoopOutcome>>> pendingOutcomes_;
  std::unordered_map<UUID, AgentLoopOutcome> completedOutcomes_;
  // Per conversation that ever had a turn, one entry: the turn last seen starting or resuming (a
  // terminal event of another turn is ignored) and the turn whose end was last announced (a second
  // end of it, on a retry, is not announced again).
  struct TurnEnds {
    std::optional<UUID> active;
    std::optional<UUID> notified;
  };
  std::unordered_map<UUID, TurnEnds> turnEnds_;
  // The conversations whose active turn's end was announced, by that announcement.
  platform::foundation::RecencyOrder<UUID> endedTurnFilters_;
  std::unordered_set<UUID> deletedConversations_;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> conversationObserver_;
  // Conversations whose last written message was written while automatic replies were off: the
  // agent loop starts no turn for it, so its tracking does not wait.
  std::unordered_set<UUID> writtenWithoutTurn_;
  // The conversation inside the agent loop's cancel, and whether the agent loop reported the end of
  // its turn meanwhile.
  std::optional<UUID> cancellingConversation_;
  bool endReportedWhileCancelling_ = false;
  // The last asynchronous commit; the next one completes after it.
  std::shared_ptr<CommitOrder> lastAsyncCommit_;
};

}  // namespace kivo::plugin_message_sender

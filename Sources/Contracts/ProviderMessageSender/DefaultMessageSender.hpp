#pragma once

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
#include "ProviderAgentLoop/AgentLoopEvent.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageSender/MessageSenderBase.hpp"

namespace kivo::provider_message_sender {

// The in-memory message sender: everything it holds (staged attachments, pending queues, turn
// state) lives in memory and is lost when the process ends. The start-up does not register it by
// itself; the persistent sender of the message-sender plugin is the registered one.
//
// A user message goes into its conversation through the message manager, which makes the agent
// loop start the turn; the sender follows that turn through the agent loop's events. While a turn
// of the conversation is busy (a turn task of the sender, a written message whose turn task has not
// started yet, a running turn, or a suspension that is not the agent's question to the user, or any
// suspension once messages already wait) further messages wait in the conversation's queue; after
// each turn that ended (not after a suspension) the next one is written, one per ended turn.
//
// Main actor only. It writes no log lines.
class DefaultMessageSender final : public MessageSenderBase,
                                   public logging_kit::SuperLog<DefaultMessageSender>,
                                   public std::enable_shared_from_this<DefaultMessageSender> {
 public:
  static std::string emoji() { return "📤"; }

  // Registers the sender's one observer with the agent loop (holding the sender weakly) and keeps
  // its handle for the sender's life.
  static std::shared_ptr<DefaultMessageSender> make(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<provider_message::MessageManaging> messages,
      std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop);

  ~DefaultMessageSender() override;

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
  Task<provider_agent_loop::AgentLoopOutcome> resume(UUID conversationID,
                                                     provider_agent_loop::AgentTurnResumeRequest request) override;

  // The conversation's next outcome: one that arrived while nobody waited, else the next one the
  // agent loop reports (or a cancel feeds). No time limit; cancelling the waiting task does not end
  // the wait.
  Task<provider_agent_loop::AgentLoopOutcome> waitForAgentLoop(UUID conversationID);

 private:
  DefaultMessageSender(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                       std::shared_ptr<provider_message::MessageManaging> messages,
                       std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop);

  using Metadata = provider_message::MessageMetadata;
  using Outcome = provider_agent_loop::AgentLoopOutcome;

  void recomputeSending();

  bool shouldQueue(const UUID& conversationID) const;
  void consumeStagedAttachments(const ImageAttachments& images, const FileAttachments& files);
  // The steps a commit takes once its conversation is resolved: trimming, the collapsed blocks,
  // the selection (when `select`), then queueing or writing. `precomputedMetadata` is the
  // attachment metadata a background commit computed before; a queued entry carries it.
  std::optional<MessageSendCommit> completeCommit(const UUID& conversationID, const std::string& content,
                                                  const ImageAttachments& images, const FileAttachments& files,
                                                  const CollapsedBlocks& blocks, bool select,
                                                  const std::optional<Metadata>& precomputedMetadata);
  Task<std::optional<MessageSendCommit>> commitInBackgroundChain(std::string content, ImageAttachments images,
                                                                 FileAttachments files, CollapsedBlocks blocks,
                                                                 std::optional<UUID> conversationID);
  void writeUserMessage(const UUID& conversationID, provider_message::Message message);

  void startTurnTask(const UUID& conversationID);
  void finishTurnTask(const UUID& conversationID, std::int64_t generation, const Outcome& outcome);
  void handleAgentLoopEvent(const provider_agent_loop::AgentLoopEvent& event);
  void sendNextQueuedMessage(const UUID& conversationID);

  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::unordered_map<UUID, platform::async::TaskHandle<void>> currentTasks_;
  std::unordered_map<UUID, std::int64_t> turnGenerations_;
  std::unordered_set<UUID> drainingConversations_;
  std::unordered_set<UUID> pendingTurnStarts_;
  std::unordered_map<UUID, std::vector<platform::async::Continuation<Outcome>>> pendingOutcomes_;
  std::unordered_map<UUID, Outcome> completedOutcomes_;
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> agentLoopObserver_;
  std::optional<platform::async::TaskHandle<void>> backgroundCommitTail_;
  // Conversations inside the agent loop's cancel, and those of them whose end the agent loop
  // reported meanwhile (so the cancel does not report it a second time).
  std::unordered_set<UUID> cancellingConversations_;
  std::unordered_set<UUID> reportedWhileCancelling_;
};

}  // namespace kivo::provider_message_sender

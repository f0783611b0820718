#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginMessageManager/MessageStore.hpp"
#include "PluginMessageManager/PendingMessageBuffer.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::plugin_message_manager {

class MessageManager;
class MergedHistories;

// Handles of the persistent manager: the manager's lists hold them weakly, so releasing a handle
// ends its observation at once; `cancel` marks it cancelled and takes it off the owner's list.
class MessageInsertedObserverHandleImpl final : public provider_message::MessageInsertedObserverHandle {
 public:
  MessageInsertedObserverHandleImpl(std::weak_ptr<MessageManager> owner,
                                    provider_message::MessageManaging::InsertionCallback callback)
      : owner(std::move(owner)), callback(std::move(callback)) {}
  void cancel() override;
  bool isCancelled() const override { return cancelled; }

  std::weak_ptr<MessageManager> owner;
  provider_message::MessageManaging::InsertionCallback callback;
  bool cancelled = false;
};

class MessageChangeObserverHandleImpl final : public provider_message::MessageChangeObserverHandle {
 public:
  MessageChangeObserverHandleImpl(std::weak_ptr<MessageManager> owner,
                                  provider_message::MessageManaging::ChangeCallback callback)
      : owner(std::move(owner)), callback(std::move(callback)) {}
  void cancel() override;
  bool isCancelled() const override { return cancelled; }

  std::weak_ptr<MessageManager> owner;
  provider_message::MessageManaging::ChangeCallback callback;
  bool cancelled = false;
};

// The persistent message manager: every change goes at once into the pending buffer, which every
// read merges over the stored messages, and is then written to the store behind the caller on the
// serial queue "com.vorlane.kivo.message.persist", in call order. A pending version (and a tool
// result patched over a stored message) leaves the buffer only when its own write succeeded; a
// failed write is logged and not retried, and awaitDurable reports it. Deletions wait for every
// queued write, then delete.
// Transient status messages (role status, or metadata "isTransientStatus" = "true") are refused.
//
// Main actor only; asynchronous reads do their store work on the worker pool. Must be held in a
// std::shared_ptr (queued writes and handles refer to it weakly). Without a store, messages stay in
// the buffer for the life of the process.
class MessageManager final : public provider_message::MessageManaging,
                             public logging_kit::SuperLog<MessageManager>,
                             public std::enable_shared_from_this<MessageManager> {
 public:
  using Message = provider_message::Message;
  using DailyCounts = provider_message::DailyCounts;
  using MessageToolResult = provider_message::MessageToolResult;

  static std::string emoji() { return "💬"; }
  // Subsystem "com.vorlane.kivo", category "message.manager".
  static const platform::log::Logger& logger();

  // `conversations` gives the conversation manager in use at each call (none: no activity is marked).
  MessageManager(std::shared_ptr<MessageStore> store, std::filesystem::path dataDirectory,
                 std::function<std::shared_ptr<provider_conversation::ConversationManaging>()> conversations);

  // Returns once every write queued before the call has run.
  void flushPendingWrites();
  // Resumes (without blocking the main actor) once every write queued before the call has run;
  // true when the conversation has no message and no tool result left that is not in the store
  // (without a store: when it has none at all).
  Task<bool> awaitDurable(UUID conversationID) override;

  const std::filesystem::path& dataDirectory() const noexcept { return dataDirectory_; }
  const std::shared_ptr<MessageStore>& store() const noexcept { return store_; }
  const std::shared_ptr<PendingMessageBuffer>& pending() const noexcept { return pending_; }
  const platform::async::SerialExecutorPtr& persistQueue() const noexcept { return persistQueue_; }

  using MessageManaging::updateToolCallResult;

  std::vector<Message> messages(UUID conversationID) override;
  Task<std::vector<Message>> messagesSnapshot(UUID conversationID) override;
  // The kept history itself while nothing of the conversation is pending; otherwise the pending
  // versions and tool-result patches laid over it without copying it. Shared by every read while a
  // reader holds it and neither the stored list nor the pending state changed.
  SharedMessages sharedMessages(UUID conversationID) override;
  Task<SharedMessages> sharedMessagesSnapshot(UUID conversationID) override;
  Task<std::optional<Message>> firstUserMessage(UUID conversationID) override;
  Task<std::vector<Message>> messagesForLLM(UUID conversationID) override;
  // `limit` below 1 gives an empty page; pending messages join only the newest page.
  std::vector<Message> messagePage(UUID conversationID, std::int64_t limit, std::optional<UUID> beforeMessageID,
                                   bool includesToolMessages) override;
  Task<std::vector<Message>> messagePageAsync(UUID conversationID, std::int64_t limit,
                                              std::optional<UUID> beforeMessageID, bool includesToolMessages) override;
  // The store's answer; pending messages are not considered.
  bool hasEarlierMessages(UUID conversationID, std::optional<UUID> beforeMessageID, bool includesToolMessages) override;
  Task<bool> hasEarlierMessagesAsync(UUID conversationID, std::optional<UUID> beforeMessageID,
                                     bool includesToolMessages) override;
  // The pending copy, else the stored message (of any conversation) with the tool-result patches.
  std::optional<Message> message(UUID id, UUID conversationID) override;
  std::optional<Message> lastMessage(UUID conversationID) override;
  // Stored messages only: a pending message counts once its write has succeeded.
  std::int64_t messageCount(UUID conversationID) override;
  DailyCounts dailyMessageCounts(Date since) override;
  Task<DailyCounts> dailyMessageCountsAsync(Date since) override;
  DailyCounts dailyTokenCounts(Date since) override;
  Task<DailyCounts> dailyTokenCountsAsync(Date since) override;
  Task<DailyCounts> dailyMessageCountsAsync(Date since,
                                            std::optional<std::vector<std::string>> conversationIDs) override;
  Task<DailyCounts> dailyTokenCountsAsync(Date since, std::optional<std::vector<std::string>> conversationIDs) override;
  void insertMessage(Message message, UUID conversationID) override;
  void updateMessage(UUID id, UUID conversationID, std::string content) override;
  void deleteMessage(UUID id, UUID conversationID) override;
  // Removes the anchor and every later message (stored and pending); `truncated` only when the
  // anchor was found.
  void deleteMessages(UUID fromMessageID, UUID conversationID) override;
  void clearMessages(UUID conversationID) override;
  void updateToolCallResult(MessageToolResult result, std::string toolCallID, UUID assistantMessageID,
                            UUID conversationID, std::optional<std::string> authorizationState) override;
  std::shared_ptr<provider_message::MessageInsertedObserverHandle> addMessageInsertedObserver(
      InsertionCallback callback) override;
  std::shared_ptr<provider_message::MessageChangeObserverHandle> addMessageChangeObserver(
      ChangeCallback callback) override;

  // The stored messages with the conversation's tool-result patches laid over them.
  static std::vector<Message> applyingPatches(std::vector<Message> messages,
                                              const PendingMessageBuffer::PatchesByMessage& patches);
  // Stored and pending messages by id (pending wins), sorted; the stored list unchanged when
  // nothing is pending.
  static std::vector<Message> merged(std::vector<Message> stored, const std::vector<Message>& pending);

 private:
  friend class MessageInsertedObserverHandleImpl;
  friend class MessageChangeObserverHandleImpl;

  Task<SharedMessages> readSharedOffMain(UUID conversationID, platform::async::WorkPriority priority);
  void deliver(const provider_message::MessageChange& change);
  void deliverInserted(const Message& message, const UUID& conversationID);
  void postUpdated(const UUID& conversationID);
  DailyCounts dailyCounts(Date since, bool countTokens, const std::optional<std::vector<std::string>>& conversationIDs);
  // The pending snapshot on the main actor, the rest on the worker pool.
  Task<DailyCounts> dailyCountsAsync(Date since, bool countTokens,
                                     std::optional<std::vector<std::string>> conversationIDs);

  std::filesystem::path dataDirectory_;
  std::shared_ptr<MessageStore> store_;
  std::function<std::shared_ptr<provider_conversation::ConversationManaging>()> conversations_;
  std::shared_ptr<PendingMessageBuffer> pending_;
  std::shared_ptr<MergedHistories> merged_;
  platform::async::SerialExecutorPtr persistQueue_;
  std::vector<std::weak_ptr<MessageInsertedObserverHandleImpl>> messageInsertedObservers_;
  std::vector<std::weak_ptr<MessageChangeObserverHandleImpl>> messageChangeObservers_;
};

}  // namespace kivo::plugin_message_manager

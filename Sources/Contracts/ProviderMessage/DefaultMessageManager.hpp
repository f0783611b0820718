#pragma once

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::provider_message {

// The in-memory message manager that serves until the message store replaces it: messages live in
// memory only and are lost when the process ends. A conversation gets its list with its first
// insertion (or clearMessages) and keeps it.
//
// Reads that need order sort a copy of the stored list by `createdAt` (stable, so equal times keep
// their append order); look-ups by id scan the stored list in append order. Observers are called in
// the order they registered, each observer list read once when its delivery starts (a callback that
// adds or cancels observers changes only later deliveries). A released handle leaves its callback
// registered until `cancel`.
//
// Operations 6, 8, 16 and 17 are the contract's defaults; everything else is implemented here.
class DefaultMessageManager final : public MessageManaging {
 public:
  DefaultMessageManager();

  using MessageManaging::dailyMessageCountsAsync;
  using MessageManaging::dailyTokenCountsAsync;
  using MessageManaging::updateToolCallResult;

  std::vector<Message> messages(UUID conversationID) override;
  Task<std::vector<Message>> messagesSnapshot(UUID conversationID) override;
  Task<std::optional<Message>> firstUserMessage(UUID conversationID) override;
  Task<std::vector<Message>> messagesForLLM(UUID conversationID) override;
  std::vector<Message> messagePage(UUID conversationID, std::int64_t limit, std::optional<UUID> beforeMessageID,
                                   bool includesToolMessages) override;
  bool hasEarlierMessages(UUID conversationID, std::optional<UUID> beforeMessageID, bool includesToolMessages) override;
  std::optional<Message> message(UUID id, UUID conversationID) override;
  std::optional<Message> lastMessage(UUID conversationID) override;
  std::int64_t messageCount(UUID conversationID) override;
  DailyCounts dailyMessageCounts(Date since) override;
  Task<DailyCounts> dailyMessageCountsAsync(Date since) override;
  DailyCounts dailyTokenCounts(Date since) override;
  Task<DailyCounts> dailyTokenCountsAsync(Date since) override;
  void insertMessage(Message message, UUID conversationID) override;
  void updateMessage(UUID id, UUID conversationID, std::string content) override;
  void deleteMessage(UUID id, UUID conversationID) override;
  void deleteMessages(UUID fromMessageID, UUID conversationID) override;
  void clearMessages(UUID conversationID) override;
  void updateToolCallResult(MessageToolResult result, std::string toolCallID, UUID assistantMessageID,
                            UUID conversationID, std::optional<std::string> authorizationState) override;
  std::shared_ptr<MessageInsertedObserverHandle> addMessageInsertedObserver(InsertionCallback callback) override;
  std::shared_ptr<MessageChangeObserverHandle> addMessageChangeObserver(ChangeCallback callback) override;

 private:
  // Observer lists by key, shared with the handles (which hold them weakly, so a handle outliving
  // the manager cancels nothing).
  struct Observers {
    std::vector<std::pair<UUID, InsertionCallback>> insertion;
    std::vector<std::pair<UUID, ChangeCallback>> change;
  };

  std::vector<Message>* storedMessages(const UUID& conversationID);
  void sendChange(const MessageChange& change);
  DailyCounts dailyCounts(Date since, bool countTokens);

  std::unordered_map<UUID, std::vector<Message>> storage_;
  std::shared_ptr<Observers> observers_;
};

}  // namespace kivo::provider_message

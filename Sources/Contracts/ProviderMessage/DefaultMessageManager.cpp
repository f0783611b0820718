/*
 * Keeps each conversation's messages in append order in a map and tells observers about changes.
 * There is no lock: the storage and observer lists are guarded by running on the main actor, which
 * the synchronous calls assert and the task-returning reads hop to. Ordered reads go through
 * messages, which hands out a sorted copy, while edits work on the stored list itself. A write
 * finishes its change to the storage before it calls observers, so a callback that reads back sees
 * the new state.
 */
#include "ProviderMessage/DefaultMessageManager.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Foundation/Calendar.hpp"

namespace kivo::provider_message {

namespace {

using platform::async::assertMainActor;
using platform::async::runOnMainActor;

std::int64_t saturatingAdd(std::int64_t lhs, std::int64_t rhs) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of rhs tells which
  // limit was passed.
  return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::vector<Message> inCreationOrder(std::vector<Message> list) {
  const auto earlier = [](const Message& lhs, const Message& rhs) { return lhs.createdAt < rhs.createdAt; };
  // Messages are mostly inserted in creation order: then the copy is already the answer.
  if (!std::is_sorted(list.begin(), list.end(), earlier)) std::stable_sort(list.begin(), list.end(), earlier);
  return list;
}

}  // namespace

DefaultMessageManager::DefaultMessageManager() : observers_(std::make_shared<Observers>()) {}

// Null for a conversation that has no list yet. Using find instead of operator[] keeps reads and
// failed edits from creating empty lists. The pointer leads to the stored list, so changes made
// through it are permanent.
std::vector<Message>* DefaultMessageManager::storedMessages(const UUID& conversationID) {
  const auto found = storage_.find(conversationID);
  return found == storage_.end() ? nullptr : &found->second;
}

void DefaultMessageManager::sendChange(const MessageChange& change) {
  // The callbacks are copied out first because one of them may add or cancel an observer, which
  // would invalidate an iteration over the live list.
  std::vector<ChangeCallback> callbacks;
  for (const auto& [key, callback] : observers_->change) callbacks.push_back(callback);
  for (const auto& callback : callbacks) callback(change);
}

std::vector<Message> DefaultMessageManager::messages(UUID conversationID) {
  assertMainActor("DefaultMessageManager.messages");
  const std::vector<Message>* stored = storedMessages(conversationID);
  return stored == nullptr ? std::vector<Message>{} : inCreationOrder(*stored);
}

MessageManaging::Task<std::vector<Message>> DefaultMessageManager::messagesSnapshot(UUID conversationID) {
  // The lambda holds a plain pointer to the manager, which must therefore stay alive until the
  // task has finished. The same goes for the other task-returning reads.
  auto onMain = [this, conversationID] { return messages(conversationID); };
  co_return co_await runOnMainActor(std::move(onMain));
}

MessageManaging::Task<std::optional<Message>> DefaultMessageManager::firstUserMessage(UUID conversationID) {
  auto onMain = [this, conversationID] { return firstUserMessageIn(messages(conversationID)); };
  co_return co_await runOnMainActor(std::move(onMain));
}

// Hands over the whole ordered history, the same list as messagesSnapshot; nothing is filtered out
// here.
MessageManaging::Task<std::vector<Message>> DefaultMessageManager::messagesForLLM(UUID conversationID) {
  auto onMain = [this, conversationID] { return messages(conversationID); };
  co_return co_await runOnMainActor(std::move(onMain));
}

std::vector<Message> DefaultMessageManager::messagePage(UUID conversationID, std::int64_t limit,
                                                        std::optional<UUID> beforeMessageID,
                                                        bool includesToolMessages) {
  // The main actor check happens inside messages, as in the other reads that start from the sorted
  // copy.
  return pageOf(messages(conversationID), limit, beforeMessageID, includesToolMessages);
}

bool DefaultMessageManager::hasEarlierMessages(UUID conversationID, std::optional<UUID> beforeMessageID,
                                               bool includesToolMessages) {
  return hasEarlierIn(messages(conversationID), beforeMessageID, includesToolMessages);
}

std::optional<Message> DefaultMessageManager::message(UUID id, UUID conversationID) {
  assertMainActor("DefaultMessageManager.message");
  const std::vector<Message>* stored = storedMessages(conversationID);
  if (stored == nullptr) return std::nullopt;
  // Should an id occur twice, the message appended first is returned, whatever the creation times.
  const auto found = std::find_if(stored->begin(), stored->end(), [&](const Message& entry) { return entry.id == id; });
  if (found == stored->end()) return std::nullopt;
  return *found;
}

std::optional<Message> DefaultMessageManager::lastMessage(UUID conversationID) {
  std::vector<Message> ordered = messages(conversationID);
  if (ordered.empty()) return std::nullopt;
  // The sort is stable, so among messages with the same latest time the one appended last is
  // returned. Moving out of the list is fine because it is a private copy.
  return std::move(ordered.back());
}

std::int64_t DefaultMessageManager::messageCount(UUID conversationID) {
  assertMainActor("DefaultMessageManager.messageCount");
  const std::vector<Message>* stored = storedMessages(conversationID);
  return stored == nullptr ? 0 : static_cast<std::int64_t>(stored->size());
}

DailyCounts DefaultMessageManager::dailyCounts(Date since, bool countTokens) {
  assertMainActor("DefaultMessageManager.dailyCounts");
  // Fetched once, so that one call assigns every message to its day by the same calendar.
  const auto calendar = platform::foundation::Calendar::current();
  DailyCounts counts;
  for (const auto& [conversationID, stored] : storage_) {
    for (const Message& message : stored) {
      // The limit is inclusive: a message created exactly at since counts.
      if (!(message.createdAt >= since)) continue;
      std::int64_t amount = 1;
      if (countTokens) {
        amount = saturatingAdd(message.inputTokenCount.value_or(0), message.outputTokenCount.value_or(0));
        // An absent count adds 0, so 120 input tokens and no output count give 120. A message with
        // neither gives 0 and is skipped, which keeps days without token usage out of the result.
        if (amount < 1) continue;
      }
      const std::optional<Date> day = calendar.startOfDay(message.createdAt);
      if (!day) continue;
      std::int64_t& total = counts[*day];
      // Totals add up across conversations: 150 tokens in one and 30 in another on the same day
      // give 180. A total that would overflow stays at the limit.
      total = saturatingAdd(total, amount);
    }
  }
  return counts;
}

DailyCounts DefaultMessageManager::dailyMessageCounts(Date since) { return dailyCounts(since, false); }

MessageManaging::Task<DailyCounts> DefaultMessageManager::dailyMessageCountsAsync(Date since) {
  auto onMain = [this, since] { return dailyMessageCounts(since); };
  co_return co_await runOnMainActor(std::move(onMain));
}

DailyCounts DefaultMessageManager::dailyTokenCounts(Date since) { return dailyCounts(since, true); }

MessageManaging::Task<DailyCounts> DefaultMessageManager::dailyTokenCountsAsync(Date since) {
  auto onMain = [this, since] { return dailyTokenCounts(since); };
  co_return co_await runOnMainActor(std::move(onMain));
}

void DefaultMessageManager::insertMessage(Message message, UUID conversationID) {
  assertMainActor("DefaultMessageManager.insertMessage");
  // Stores a copy and keeps the parameter for the observers, so a callback that edits or deletes
  // the stored message does not alter what later callbacks receive. The id is not compared with
  // those already stored.
  storage_[conversationID].push_back(message);
  sendChange(MessageChange::inserted(message, conversationID));
  // Read only now: an insertion observer that a change observer just registered hears this message.
  std::vector<InsertionCallback> callbacks;
  for (const auto& [key, callback] : observers_->insertion) callbacks.push_back(callback);
  for (const auto& callback : callbacks) callback(message, conversationID);
}

void DefaultMessageManager::updateMessage(UUID id, UUID conversationID, std::string content) {
  assertMainActor("DefaultMessageManager.updateMessage");
  std::vector<Message>* stored = storedMessages(conversationID);
  if (stored == nullptr) return;
  const auto found = std::find_if(stored->begin(), stored->end(), [&](const Message& entry) { return entry.id == id; });
  // An unknown conversation or message ends the call without a change being sent.
  if (found == stored->end()) return;
  found->content = std::move(content);
  sendChange(MessageChange::updated(conversationID));
}

void DefaultMessageManager::deleteMessage(UUID id, UUID conversationID) {
  assertMainActor("DefaultMessageManager.deleteMessage");
  if (std::vector<Message>* stored = storedMessages(conversationID)) {
    std::erase_if(*stored, [&](const Message& entry) { return entry.id == id; });
  }
  // Sent even when no message had this id, unlike updateMessage and deleteMessages, which stay
  // silent then.
  sendChange(MessageChange::deleted(id, conversationID));
}

void DefaultMessageManager::deleteMessages(UUID fromMessageID, UUID conversationID) {
  const std::vector<Message> ordered = messages(conversationID);
  const auto anchor =
      std::find_if(ordered.begin(), ordered.end(), [&](const Message& entry) { return entry.id == fromMessageID; });
  if (anchor == ordered.end()) return;
  std::vector<UUID> removed;
  // Collects ids because "from here on" refers to creation order, while the stored list is in
  // append order. With messages appended at times 3, 1, 2, deleting from time 2 removes those of
  // times 2 and 3 and keeps the one in the middle of the list.
  for (auto it = anchor; it != ordered.end(); ++it) removed.push_back(it->id);
  // The anchor was found in this conversation, so operator[] meets an existing list here.
  std::erase_if(storage_[conversationID], [&](const Message& entry) {
    return std::find(removed.begin(), removed.end(), entry.id) != removed.end();
  });
  sendChange(MessageChange::truncated(fromMessageID, conversationID));
}

void DefaultMessageManager::clearMessages(UUID conversationID) {
  assertMainActor("DefaultMessageManager.clearMessages");
  // For an unknown conversation operator[] creates an empty list, and the change is sent all the
  // same.
  storage_[conversationID].clear();
  sendChange(MessageChange::cleared(conversationID));
}

void DefaultMessageManager::updateToolCallResult(MessageToolResult result, std::string toolCallID,
                                                 UUID assistantMessageID, UUID conversationID,
                                                 std::optional<std::string> authorizationState) {
  assertMainActor("DefaultMessageManager.updateToolCallResult");
  std::vector<Message>* stored = storedMessages(conversationID);
  if (stored == nullptr) return;
  const auto message = std::find_if(stored->begin(), stored->end(),
                                    [&](const Message& entry) { return entry.id == assistantMessageID; });
  if (message == stored->end() || !message->toolCalls) return;
  auto& calls = *message->toolCalls;
  const auto call =
      std::find_if(calls.begin(), calls.end(), [&](const MessageToolCall& entry) { return entry.id == toolCallID; });
  if (call == calls.end()) return;
  // Copied, because the original is moved into the change sent below.
  call->result = result;
  // Without a new state the call keeps the one it had.
  if (authorizationState) call->authorizationState = std::move(authorizationState);
  sendChange(
      MessageChange::toolResultStored(assistantMessageID, std::move(toolCallID), std::move(result), conversationID));
}

std::shared_ptr<MessageInsertedObserverHandle> DefaultMessageManager::addMessageInsertedObserver(
    InsertionCallback callback) {
  assertMainActor("DefaultMessageManager.addMessageInsertedObserver");
  // The key, not the callback, identifies a registration: adding the same callback twice gives two
  // entries, each called and cancelled on its own.
  const UUID key = UUID::random();
  observers_->insertion.emplace_back(key, std::move(callback));
  return std::make_shared<InsertionObserverHandle>([weakObservers = std::weak_ptr(observers_), key] {
    if (const auto observers = weakObservers.lock()) {
      // Running this again finds no entry with the key and changes nothing.
      std::erase_if(observers->insertion, [&](const auto& entry) { return entry.first == key; });
    }
  });
}

std::shared_ptr<MessageChangeObserverHandle> DefaultMessageManager::addMessageChangeObserver(ChangeCallback callback) {
  assertMainActor("DefaultMessageManager.addMessageChangeObserver");
  const UUID key = UUID::random();
  observers_->change.emplace_back(key, std::move(callback));
  return std::make_shared<ChangeObserverHandle>([weakObservers = std::weak_ptr(observers_), key] {
    if (const auto observers = weakObservers.lock()) {
      std::erase_if(observers->change, [&](const auto& entry) { return entry.first == key; });
    }
  });
}

}  // namespace kivo::provider_message

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageChange.hpp"
#include "ProviderMessage/MessageHistory.hpp"
#include "ProviderMessage/MessageObserverHandles.hpp"

namespace kivo::provider_message {

// Messages (or input plus output tokens) per day; the key is the start of the day of the
// messages' `createdAt` in the user's current calendar. Days without a count have no entry.
using DailyCounts = std::map<platform::foundation::Date, std::int64_t>;

// The service through which every component reads, writes and watches the messages of
// conversations. Implemented only by reference types held as std::shared_ptr, and confined to the
// main actor: synchronous operations are called there, asynchronous ones may be awaited from any
// task and switch to the main actor before touching state; callbacks are delivered there,
// synchronously inside the operation that caused the event. No operation reports an error: a
// conversation without messages or an id that matches nothing gives an empty list, nothing, 0,
// false or no change.
//
// The operations below are in the order of the contract. Those that are not pure have a default
// defined through the others, which an implementation may replace.
//
// Other descriptions of this service name some operations differently; they map onto these:
// - `append(_:conversationID:)`, `appendMessage(_:conversationID:)` -> insertMessage. A
//   persistent implementation may refuse transient status messages; the in-memory one keeps
//   messages of every role.
// - `messages(conversationID:)` -> messages. Where a description calls `messages(for:)`
//   asynchronous, the asynchronous full read is messagesSnapshot; `loadMessages(conversationID:)`
//   -> messagesSnapshot.
// - `messageCount(conversationID:)` -> messageCount.
// - `updateContent(messageID:conversationID:content:)` -> updateMessage.
// - `truncate(fromMessageID:conversationID:)` -> deleteMessages: `truncated` is sent exactly when
//   the anchor is found (and so at least the anchor is removed).
// - `clearMessages(conversationID:)` -> clearMessages.
// - `addInsertionObserver(_:)` -> addMessageInsertedObserver.
// - the four-argument `updateToolCallResult` -> the short form below.
class MessageManaging {
 public:
  using UUID = platform::foundation::UUID;
  using Date = platform::foundation::Date;
  template <class T>
  using Task = platform::async::Task<T>;
  using InsertionCallback = std::function<void(const Message& message, const UUID& conversationID)>;
  using ChangeCallback = std::function<void(const MessageChange& change)>;
  // A list shared among its readers: it never changes once handed out.
  using SharedMessages = std::shared_ptr<const MessageHistory>;

  virtual ~MessageManaging() = default;

  // 1. The conversation's messages by `createdAt`, oldest first.
  virtual std::vector<Message> messages(UUID conversationID) = 0;
  // 2. The full records, same order. Default: messagesForLLM.
  virtual Task<std::vector<Message>> messagesSnapshot(UUID conversationID);
  // The lists of 1 and 2, shared: readers that only look at the history take these, so an
  // implementation that keeps the history can hand out one list to all of them instead of a copy
  // each. Defaults: operations 1 and 2, each in a list of its own.
  virtual SharedMessages sharedMessages(UUID conversationID);
  virtual Task<SharedMessages> sharedMessagesSnapshot(UUID conversationID);
  // 3. The first message, in `createdAt` order, whose role is user and whose content is not empty
  // once white space and line breaks are trimmed from both ends; returned unchanged. Default: that
  // rule over messagesSnapshot.
  virtual Task<std::optional<Message>> firstUserMessage(UUID conversationID);
  // 4. The history a model request is built from, same order (a persistent implementation may
  // fill only the fields a request needs). Default: messages, read on the main actor.
  virtual Task<std::vector<Message>> messagesForLLM(UUID conversationID);
  // 5. A page of the history, oldest first: tool messages left out unless `includesToolMessages`;
  // `limit` clamped to 1...10000; without an anchor the last `limit` messages, with one the up to
  // `limit` messages just before it (none when the anchor is not in the filtered list). Default:
  // that rule over messages, ordered by `createdAt` and equal times by the id's text.
  virtual std::vector<Message> messagePage(UUID conversationID, std::int64_t limit, std::optional<UUID> beforeMessageID,
                                           bool includesToolMessages);
  // 6. The same page, computed on the main actor.
  virtual Task<std::vector<Message>> messagePageAsync(UUID conversationID, std::int64_t limit,
                                                      std::optional<UUID> beforeMessageID, bool includesToolMessages);
  // 7. Whether there are older messages than the page: without an anchor, whether the filtered
  // list holds more than 10 (a fixed first-page size); with one, whether it is found past the
  // first position. Default: that rule over messages.
  virtual bool hasEarlierMessages(UUID conversationID, std::optional<UUID> beforeMessageID, bool includesToolMessages);
  // 8. The same answer, computed on the main actor.
  virtual Task<bool> hasEarlierMessagesAsync(UUID conversationID, std::optional<UUID> beforeMessageID,
                                             bool includesToolMessages);
  // 9.
  virtual std::optional<Message> message(UUID id, UUID conversationID) = 0;
  // 10. The last message in `createdAt` order.
  virtual std::optional<Message> lastMessage(UUID conversationID) = 0;
  // 11. 0 for a conversation without messages.
  virtual std::int64_t messageCount(UUID conversationID) = 0;
  // 12. Messages per day over all conversations, from `since` on. Default: empty.
  virtual DailyCounts dailyMessageCounts(Date since);
  // 13. The same on the main actor.
  virtual Task<DailyCounts> dailyMessageCountsAsync(Date since);
  // 14. Input plus output tokens per day over all conversations. Default: empty.
  virtual DailyCounts dailyTokenCounts(Date since);
  // 15. The same on the main actor.
  virtual Task<DailyCounts> dailyTokenCountsAsync(Date since);
  // 16. Restricted to the listed conversations (their ids as text); no list means all. Default:
  // empty whenever a list is given, else operation 13.
  virtual Task<DailyCounts> dailyMessageCountsAsync(Date since,
                                                    std::optional<std::vector<std::string>> conversationIDs);
  // 17. The same for tokens. Default: empty whenever a list is given, else operation 15.
  virtual Task<DailyCounts> dailyTokenCountsAsync(Date since, std::optional<std::vector<std::string>> conversationIDs);
  // 18. Appends; sends `inserted` to the change observers, then calls the insertion observers.
  virtual void insertMessage(Message message, UUID conversationID) = 0;
  // 19. Replaces one message's content; sends `updated`.
  virtual void updateMessage(UUID id, UUID conversationID, std::string content) = 0;
  // 20. Deletes one message; sends `deleted`.
  virtual void deleteMessage(UUID id, UUID conversationID) = 0;
  // 21. Removes the message and every later one; sends `truncated`. Default: deleteMessage for
  // the anchor and every message after it in messages order, each sending its own `deleted`.
  virtual void deleteMessages(UUID fromMessageID, UUID conversationID);
  // 22. Removes every message of the conversation; sends `cleared`.
  virtual void clearMessages(UUID conversationID) = 0;
  // 23. Stores the result of one tool call of an assistant message (and the authorization state
  // when one is given; none leaves it unchanged); sends `updated`.
  virtual void updateToolCallResult(MessageToolResult result, std::string toolCallID, UUID assistantMessageID,
                                    UUID conversationID, std::optional<std::string> authorizationState) = 0;
  // Short form of 23 without an authorization state; the agent loop records results through it.
  // (An implementation that overrides 23 brings it back with `using MessageManaging::updateToolCallResult;`.)
  void updateToolCallResult(MessageToolResult result, std::string toolCallID, UUID assistantMessageID,
                            UUID conversationID);
  // 24. Default: a NoopMessageInsertedObserverHandle; nothing is registered.
  virtual std::shared_ptr<MessageInsertedObserverHandle> addMessageInsertedObserver(InsertionCallback callback);
  // 25. Default: a NoopMessageChangeObserverHandle; nothing is registered.
  virtual std::shared_ptr<MessageChangeObserverHandle> addMessageChangeObserver(ChangeCallback callback);
  // 26. Resumes once every change of the conversation's messages made before the call has been
  // written to storage or has failed to be; true when nothing of the conversation is left
  // unwritten. Whoever tells a user or a client that a message exists awaits this first. An
  // implementation without storage of its own has nothing to wait for. Default: true at once.
  virtual Task<bool> awaitDurable(UUID conversationID);

 protected:
  // The rules of operations 3, 5 and 7 over a list already in the order they need.
  static std::optional<Message> firstUserMessageIn(const std::vector<Message>& ordered);
  static std::vector<Message> pageOf(std::vector<Message> ordered, std::int64_t limit,
                                     const std::optional<UUID>& beforeMessageID, bool includesToolMessages);
  static bool hasEarlierIn(std::vector<Message> ordered, const std::optional<UUID>& beforeMessageID,
                           bool includesToolMessages);
};

}  // namespace kivo::provider_message

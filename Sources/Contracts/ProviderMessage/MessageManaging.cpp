/*
 * Answers paging, snapshot, counting and deletion requests on top of messages(conversationID),
 * which supplies the list. Unnamed helpers filter and search a list, and pageOf and hasEarlierIn
 * build on them. The synchronous methods call messages directly, while the asynchronous reads run
 * their synchronous counterpart through runOnMainActor. Observers, daily counts and durability get
 * fixed, empty answers here.
 */
#include "ProviderMessage/MessageManaging.hpp"

#include <algorithm>

#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_message {

namespace {

constexpr std::int64_t kMaximumPageSize = 10000;
constexpr std::size_t kFirstPageSize = 10;

std::vector<Message> withoutToolMessages(std::vector<Message> list, bool includesToolMessages) {
  if (!includesToolMessages) {
    // Only messages with the tool role go. An assistant message that carries tool calls stays.
    std::erase_if(list, [](const Message& message) { return message.role == MessageRole::tool; });
  }
  return list;
}

std::optional<std::size_t> positionOf(const std::vector<Message>& list, const platform::foundation::UUID& id) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const Message& message) { return message.id == id; });
  if (found == list.end()) return std::nullopt;
  return static_cast<std::size_t>(found - list.begin());
}

}  // namespace

// Text made only of whitespace does not count: after " \n" the user message "Hi " is the one
// returned, as a copy with its content untrimmed.
std::optional<Message> MessageManaging::firstUserMessageIn(const std::vector<Message>& ordered) {
  for (const Message& message : ordered) {
    if (message.role == MessageRole::user && !platform::unicode::trimWhitespaceAndNewlines(message.content).empty()) {
      return message;
    }
  }
  return std::nullopt;
}

// Expects the oldest message first and returns the last ones before the anchor, or before the end
// without one. With 25 messages and a limit of 10 that is indexes 15 to 24; with the anchor at
// index 6 it is 0 to 5.
std::vector<Message> MessageManaging::pageOf(std::vector<Message> ordered, std::int64_t limit,
                                             const std::optional<UUID>& beforeMessageID, bool includesToolMessages) {
  std::vector<Message> list = withoutToolMessages(std::move(ordered), includesToolMessages);
  // A limit of 0 or below becomes 1, so the conversion to an unsigned type cannot wrap.
  const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, kMaximumPageSize));
  std::size_t end = list.size();
  if (beforeMessageID) {
    const std::optional<std::size_t> anchor = positionOf(list, *beforeMessageID);
    // The anchor is searched after the filtering, so a tool message as anchor gives an empty page
    // when tool messages are left out.
    if (!anchor) return {};
    end = *anchor;
  }
  // The comparison guards the unsigned subtraction: 6 - 10 would wrap to a huge index.
  const std::size_t begin = end > count ? end - count : 0;
  return std::vector<Message>(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(begin)),
                              std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(end)));
}

bool MessageManaging::hasEarlierIn(std::vector<Message> ordered, const std::optional<UUID>& beforeMessageID,
                                   bool includesToolMessages) {
  const std::vector<Message> list = withoutToolMessages(std::move(ordered), includesToolMessages);
  // Without an anchor the question is whether more than the first page exists: 10 messages give
  // false, 11 give true.
  if (!beforeMessageID) return list.size() > kFirstPageSize;
  const std::optional<std::size_t> anchor = positionOf(list, *beforeMessageID);
  return anchor.has_value() && *anchor > 0;
}

MessageManaging::Task<std::vector<Message>> MessageManaging::messagesSnapshot(UUID conversationID) {
  co_return co_await messagesForLLM(conversationID);
}

MessageManaging::SharedMessages MessageManaging::sharedMessages(UUID conversationID) {
  // The history is built in place because it can be neither copied nor assigned.
  return std::make_shared<const MessageHistory>(messages(conversationID));
}

MessageManaging::Task<MessageManaging::SharedMessages> MessageManaging::sharedMessagesSnapshot(UUID conversationID) {
  auto reading = messagesSnapshot(conversationID);
  auto messages = co_await std::move(reading);
  co_return std::make_shared<const MessageHistory>(std::move(messages));
}

MessageManaging::Task<std::optional<Message>> MessageManaging::firstUserMessage(UUID conversationID) {
  const std::vector<Message> snapshot = co_await messagesSnapshot(conversationID);
  co_return firstUserMessageIn(snapshot);
}

MessageManaging::Task<std::vector<Message>> MessageManaging::messagesForLLM(UUID conversationID) {
  // The lambda copies the id but holds the manager by its bare pointer, so the manager has to live
  // until the task ends. The other main-actor calls below share this rule.
  auto onMain = [this, conversationID] { return messages(conversationID); };
  co_return co_await platform::async::runOnMainActor(std::move(onMain));
}

std::vector<Message> MessageManaging::messagePage(UUID conversationID, std::int64_t limit,
                                                  std::optional<UUID> beforeMessageID, bool includesToolMessages) {
  std::vector<Message> list = messages(conversationID);
  // Puts the list in the oldest-first order pageOf needs. The id settles equal times, so messages
  // created at the same instant keep one order from page to page.
  std::stable_sort(list.begin(), list.end(), [](const Message& lhs, const Message& rhs) {
    if (lhs.createdAt != rhs.createdAt) return lhs.createdAt < rhs.createdAt;
    return lhs.id < rhs.id;  // the byte order of UUIDs is the order of their text
  });
  return pageOf(std::move(list), limit, beforeMessageID, includesToolMessages);
}

MessageManaging::Task<std::vector<Message>> MessageManaging::messagePageAsync(UUID conversationID, std::int64_t limit,
                                                                              std::optional<UUID> beforeMessageID,
                                                                              bool includesToolMessages) {
  auto onMain = [this, conversationID, limit, beforeMessageID, includesToolMessages] {
    return messagePage(conversationID, limit, beforeMessageID, includesToolMessages);
  };
  co_return co_await platform::async::runOnMainActor(std::move(onMain));
}

bool MessageManaging::hasEarlierMessages(UUID conversationID, std::optional<UUID> beforeMessageID,
                                         bool includesToolMessages) {
  return hasEarlierIn(messages(conversationID), beforeMessageID, includesToolMessages);
}

MessageManaging::Task<bool> MessageManaging::hasEarlierMessagesAsync(UUID conversationID,
                                                                     std::optional<UUID> beforeMessageID,
                                                                     bool includesToolMessages) {
  auto onMain = [this, conversationID, beforeMessageID, includesToolMessages] {
    return hasEarlierMessages(conversationID, beforeMessageID, includesToolMessages);
  };
  co_return co_await platform::async::runOnMainActor(std::move(onMain));
}

DailyCounts MessageManaging::dailyMessageCounts(Date) { return {}; }

MessageManaging::Task<DailyCounts> MessageManaging::dailyMessageCountsAsync(Date since) {
  auto onMain = [this, since] { return dailyMessageCounts(since); };
  co_return co_await platform::async::runOnMainActor(std::move(onMain));
}

DailyCounts MessageManaging::dailyTokenCounts(Date) { return {}; }

MessageManaging::Task<DailyCounts> MessageManaging::dailyTokenCountsAsync(Date since) {
  auto onMain = [this, since] { return dailyTokenCounts(since); };
  co_return co_await platform::async::runOnMainActor(std::move(onMain));
}

MessageManaging::Task<DailyCounts> MessageManaging::dailyMessageCountsAsync(
    Date since, std::optional<std::vector<std::string>> conversationIDs) {
  // Any given list, even an empty one, yields empty counts; only an absent list goes on to the
  // count without a filter.
  if (conversationIDs) co_return DailyCounts{};
  co_return co_await dailyMessageCountsAsync(since);
}

MessageManaging::Task<DailyCounts> MessageManaging::dailyTokenCountsAsync(
    Date since, std::optional<std::vector<std::string>> conversationIDs) {
  if (conversationIDs) co_return DailyCounts{};
  co_return co_await dailyTokenCountsAsync(since);
}

void MessageManaging::deleteMessages(UUID fromMessageID, UUID conversationID) {
  // The loop runs over its own copy, so deletions do not shift the indexes. With five messages and
  // the anchor at index 2, messages 2, 3 and 4 are deleted in that order; an unknown anchor
  // deletes nothing.
  const std::vector<Message> list = messages(conversationID);
  const std::optional<std::size_t> anchor = positionOf(list, fromMessageID);
  if (!anchor) return;
  for (std::size_t index = *anchor; index < list.size(); ++index) deleteMessage(list[index].id, conversationID);
}

void MessageManaging::updateToolCallResult(MessageToolResult result, std::string toolCallID, UUID assistantMessageID,
                                           UUID conversationID) {
  // The fifth argument selects the longer overload; without it this call would invoke itself.
  updateToolCallResult(std::move(result), std::move(toolCallID), assistantMessageID, conversationID, std::nullopt);
}

// The callback is dropped and never called, but the caller still gets a handle that is not null.
std::shared_ptr<MessageInsertedObserverHandle> MessageManaging::addMessageInsertedObserver(InsertionCallback) {
  return std::make_shared<NoopMessageInsertedObserverHandle>();
}

std::shared_ptr<MessageChangeObserverHandle> MessageManaging::addMessageChangeObserver(ChangeCallback) {
  return std::make_shared<NoopMessageChangeObserverHandle>();
}

// Completes with true for any id, without waiting for anything.
MessageManaging::Task<bool> MessageManaging::awaitDurable(UUID) { co_return true; }

}  // namespace kivo::provider_message

/*
 * Holds messages in memory until their store write succeeds, along with tool-result patches. A
 * change raises the message's generation; setContent and updateToolCalls also note that number in
 * a map of their own, which a queued write checks to learn whether it is still the newest of its
 * kind. A finished write reports its generation, and the message leaves only if nothing changed
 * since. Operations on this state take the lock once and hand over to helpers that expect it held,
 * because locking the mutex again would deadlock.
 */
#include "PluginMessageManager/PendingMessageBuffer.hpp"

namespace kivo::plugin_message_manager {

using provider_message::Message;

namespace {

// The pending message with that id in a conversation's list, or null; the caller holds the lock.
template <class Storage>
auto* findPending(Storage& storage, const platform::foundation::UUID& messageID,
                  const platform::foundation::UUID& conversationID) {
  const auto list = storage.find(conversationID);
  // decltype takes the type without evaluating the expression, so `list` may be the end iterator
  // here. The pointer is const when the storage is.
  decltype(&list->second.ordered.begin()->second) none = nullptr;
  if (list == storage.end()) return none;
  const auto place = list->second.places.find(messageID);
  if (place == list->second.places.end()) return none;
  // The lookup needs no check, since `places` and `ordered` hold the same messages. The pointer
  // stays valid until the entry is erased, as map nodes do not move.
  return &list->second.ordered.find(place->second)->second;
}

}  // namespace

// Follows the same rule as Place's operator<, and the two must change together. ID bytes decide
// between equal times, so messages with different IDs never tie.
bool PendingMessageBuffer::precedes(const Message& lhs, const Message& rhs) {
  if (lhs.createdAt != rhs.createdAt) return lhs.createdAt < rhs.createdAt;
  return lhs.id.bytes() < rhs.id.bytes();
}

std::int64_t PendingMessageBuffer::raiseGeneration(const UUID& conversationID, const UUID& messageID) {
  // operator[] starts a missing counter at 0, so the first generation is 1. Callers first make
  // sure the message is pending, or a counter would be left without a message.
  return ++generations_[conversationID][messageID];
}

std::int64_t PendingMessageBuffer::upsert(const Message& message, const UUID& conversationID) {
  std::lock_guard guard(lock_);
  auto& list = storage_[conversationID];
  if (const auto place = list.places.find(message.id); place != list.places.end()) {
    // The place from insertion is kept even if the new version has another createdAt: a message
    // added with time 10 and replaced with time 50 still stands before one at 20.
    list.ordered.find(place->second)->second = message;  // replaced where it stands
  } else {
    const Place at{message.createdAt, message.id};
    list.ordered.emplace(at, message);
    list.places.emplace(message.id, at);
  }
  return raiseGeneration(conversationID, message.id);
}

std::optional<PendingMessageBuffer::Update> PendingMessageBuffer::update(const UUID& messageID,
                                                                         const UUID& conversationID,
                                                                         const std::function<void(Message&)>& mutate) {
  std::lock_guard guard(lock_);
  Message* found = findPending(storage_, messageID, conversationID);
  if (!found) return std::nullopt;
  mutate(*found);
  // The returned message is a copy, so it can be used after the lock is released.
  return Update{*found, raiseGeneration(conversationID, messageID)};
}

std::optional<std::int64_t> PendingMessageBuffer::changeLocked(ChangeGenerations& changes, const UUID& messageID,
                                                              const UUID& conversationID,
                                                              const std::function<void(Message&)>& mutate) {
  Message* found = findPending(storage_, messageID, conversationID);
  if (!found) return std::nullopt;
  mutate(*found);
  const auto generation = raiseGeneration(conversationID, messageID);
  // Content and tool calls share one counter but record it apart. If setContent gets 2 and
  // updateToolCalls then gets 3, contentToWrite for 2 still returns the text, while markPersisted
  // with 2 keeps the message because 3 is current.
  changes[conversationID][messageID] = generation;
  return generation;
}

const Message* PendingMessageBuffer::newestChangeLocked(const ChangeGenerations& changes, const UUID& messageID,
                                                        const UUID& conversationID, std::int64_t generation) const {
  const auto generations = changes.find(conversationID);
  if (generations == changes.end()) return nullptr;
  const auto newest = generations->second.find(messageID);
  if (newest == generations->second.end() || newest->second != generation) return nullptr;
  return findPending(storage_, messageID, conversationID);
}

std::optional<std::int64_t> PendingMessageBuffer::updateToolCalls(const UUID& messageID, const UUID& conversationID,
                                                                  const std::function<void(Message&)>& mutate) {
  std::lock_guard guard(lock_);
  return changeLocked(toolCallGenerations_, messageID, conversationID, mutate);
}

std::optional<std::vector<provider_message::MessageToolCall>> PendingMessageBuffer::toolCallsToWrite(
    const UUID& messageID, const UUID& conversationID, std::int64_t generation) const {
  std::lock_guard guard(lock_);
  const Message* found = newestChangeLocked(toolCallGenerations_, messageID, conversationID, generation);
  if (!found) return std::nullopt;
  // A message without calls gives an empty list, because none means that there is nothing to
  // write.
  return found->toolCalls.value_or(std::vector<provider_message::MessageToolCall>{});
}

// This generation is not recorded in contentGenerations_, so contentToWrite gives none for it. An
// earlier setContent write still counts as the newest and picks up this text.
std::optional<PendingMessageBuffer::Update> PendingMessageBuffer::updateContent(const UUID& messageID,
                                                                                const UUID& conversationID,
                                                                                const std::string& content) {
  return update(messageID, conversationID, [&](Message& message) { message.content = content; });
}

std::optional<std::int64_t> PendingMessageBuffer::setContent(const UUID& messageID, const UUID& conversationID,
                                                             const std::string& content) {
  std::lock_guard guard(lock_);
  return changeLocked(contentGenerations_, messageID, conversationID, [&](Message& message) { message.content = content; });
}

std::optional<std::string> PendingMessageBuffer::contentToWrite(const UUID& messageID, const UUID& conversationID,
                                                                std::int64_t generation) const {
  std::lock_guard guard(lock_);
  const Message* found = newestChangeLocked(contentGenerations_, messageID, conversationID, generation);
  if (!found) return std::nullopt;
  return found->content;
}

// Clears the message together with its three generation entries; a leftover entry could match a
// later message with the same ID, whose numbers start again at 1. Missing entries are skipped, and
// emptied inner maps are erased so that finished conversations take no space.
void PendingMessageBuffer::removeLocked(const UUID& messageID, const UUID& conversationID) {
  if (const auto generations = generations_.find(conversationID); generations != generations_.end()) {
    generations->second.erase(messageID);
    if (generations->second.empty()) generations_.erase(generations);
  }
  for (auto* byConversation : {&contentGenerations_, &toolCallGenerations_}) {
    if (const auto generations = byConversation->find(conversationID); generations != byConversation->end()) {
      generations->second.erase(messageID);
      if (generations->second.empty()) byConversation->erase(generations);
    }
  }
  if (const auto list = storage_.find(conversationID); list != storage_.end()) {
    if (const auto place = list->second.places.find(messageID); place != list->second.places.end()) {
      // `ordered` goes first, because its key is read through `place`, which the next line
      // invalidates.
      list->second.ordered.erase(place->second);
      list->second.places.erase(place);
    }
    if (list->second.ordered.empty()) storage_.erase(list);
  }
}

void PendingMessageBuffer::markPersisted(const UUID& messageID, const UUID& conversationID, std::int64_t generation) {
  std::lock_guard guard(lock_);
  const auto generations = generations_.find(conversationID);
  if (generations == generations_.end()) return;
  const auto current = generations->second.find(messageID);
  // If a change raises the message to 2 while generation 1 is being written, the report for 1 is
  // ignored and the message stays for the write of 2.
  if (current == generations->second.end() || current->second != generation) return;
  removeLocked(messageID, conversationID);
}

void PendingMessageBuffer::remove(const UUID& messageID, const UUID& conversationID) {
  std::lock_guard guard(lock_);
  removeLocked(messageID, conversationID);
}

// Patches go too, which removeLocked leaves alone. For writes still queued, contentToWrite and
// toolCallsToWrite then give none and markPersisted returns early.
void PendingMessageBuffer::removeAll(const UUID& conversationID) {
  std::lock_guard guard(lock_);
  storage_.erase(conversationID);
  generations_.erase(conversationID);
  contentGenerations_.erase(conversationID);
  toolCallGenerations_.erase(conversationID);
  toolResultStorage_.erase(conversationID);
}

std::vector<Message> PendingMessageBuffer::messages(const UUID& conversationID) const {
  std::lock_guard guard(lock_);
  std::vector<Message> messages;
  const auto list = storage_.find(conversationID);
  if (list == storage_.end()) return messages;
  messages.reserve(list->second.ordered.size());
  for (const auto& [place, message] : list->second.ordered) messages.push_back(message);
  return messages;
}

std::vector<Message> PendingMessageBuffer::allMessages() const {
  std::lock_guard guard(lock_);
  std::vector<Message> all;
  for (const auto& [conversation, list] : storage_) {
    for (const auto& [place, message] : list.ordered) all.push_back(message);
  }
  return all;
}

void PendingMessageBuffer::setToolResultPatch(const ToolResultPatch& patch, const std::string& toolCallID,
                                              const UUID& messageID, const UUID& conversationID) {
  std::lock_guard guard(lock_);
  // Needs no pending message and raises no generation; a later patch for the same call replaces
  // the earlier one.
  toolResultStorage_[conversationID][messageID][toolCallID] = patch;
}

void PendingMessageBuffer::removeToolResultPatch(const std::string& toolCallID, const UUID& messageID,
                                                 const UUID& conversationID,
                                                 const std::optional<ToolResultPatch>& onlyIf) {
  std::lock_guard guard(lock_);
  const auto conversation = toolResultStorage_.find(conversationID);
  if (conversation == toolResultStorage_.end()) return;
  const auto message = conversation->second.find(messageID);
  if (message == conversation->second.end()) return;
  const auto patch = message->second.find(toolCallID);
  // The comparison covers both the result and the authorization state, so a patch that differs in
  // either stays.
  if (patch == message->second.end() || (onlyIf && patch->second != *onlyIf)) return;
  message->second.erase(patch);
  // Emptied maps are removed from the inside out, as the outer one can become empty only once the
  // inner one is gone.
  if (message->second.empty()) conversation->second.erase(message);
  if (conversation->second.empty()) toolResultStorage_.erase(conversation);
}

void PendingMessageBuffer::removeToolResultPatches(const UUID& messageID, const UUID& conversationID) {
  std::lock_guard guard(lock_);
  const auto conversation = toolResultStorage_.find(conversationID);
  if (conversation == toolResultStorage_.end()) return;
  conversation->second.erase(messageID);
  if (conversation->second.empty()) toolResultStorage_.erase(conversation);
}

PendingMessageBuffer::PatchesByMessage PendingMessageBuffer::toolResultPatches(const UUID& conversationID) const {
  std::lock_guard guard(lock_);
  const auto conversation = toolResultStorage_.find(conversationID);
  // The caller gets a copy, so patches set later do not show in it.
  return conversation == toolResultStorage_.end() ? PatchesByMessage{} : conversation->second;
}

}  // namespace kivo::plugin_message_manager

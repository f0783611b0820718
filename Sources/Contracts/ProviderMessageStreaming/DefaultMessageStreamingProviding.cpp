/*
 * Keeps the live answer of each streaming conversation in memory, in maps that share the
 * conversation's id as key: the growing row, the stage, the phase label and the start of the wait.
 * Mutators first bring the maps to their new state and then call notify, because a change carries
 * only the id and observers read the rest back through the getters. beginStreaming has to come
 * before the appends, which do nothing without a row. The maps have no lock, so calls belong on
 * the main actor.
 */
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"

#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"

namespace kivo::provider_message_streaming {

using platform::foundation::Date;
using provider_message::Message;
using provider_message::MessageRole;

std::optional<Message> DefaultMessageStreamingProviding::streamingMessage(UUID conversationID) const {
  const auto found = rows_.find(conversationID);
  if (found == rows_.end()) return std::nullopt;
  return found->second;
}

std::optional<MessageStreamingTail> DefaultMessageStreamingProviding::streamingTail(UUID conversationID,
                                                                                    std::size_t contentFrom,
                                                                                    std::size_t reasoningFrom) const {
  const auto found = rows_.find(conversationID);
  if (found == rows_.end()) return std::nullopt;
  // Cuts from the stored row in place; the inherited version would first copy the whole message
  // through streamingMessage.
  return tailOf(found->second, contentFrom, reasoningFrom);
}

MessageStreamingStage DefaultMessageStreamingProviding::stage(UUID conversationID) const {
  const auto found = stages_.find(conversationID);
  return found == stages_.end() ? MessageStreamingStage::idle : found->second;
}

void DefaultMessageStreamingProviding::beginStreaming(UUID conversationID) {
  // A second begin drops the text so far and gives the row a new id, so a reader holding byte
  // offsets can tell from messageID that they no longer apply.
  rows_.insert_or_assign(conversationID, Message{.id = UUID::random(),
                                                 .conversationID = conversationID,
                                                 .role = MessageRole::assistant,
                                                 .content = {},
                                                 .createdAt = Date::now()});
  stages_.insert_or_assign(conversationID, MessageStreamingStage::sending);
  // Only the label goes here; clearPhaseAndWait is not used because a new wait, the one for the
  // first output, starts at once.
  phases_.erase(conversationID);
  waitStarts_.insert_or_assign(conversationID, Date::now());
  notify(conversationID);
}

void DefaultMessageStreamingProviding::appendContent(const std::string& text, UUID conversationID) {
  const auto row = rows_.find(conversationID);
  if (row == rows_.end()) return;
  row->second.content.append(text);
  // Even an empty piece counts as output: it moves the stage, ends the phase and the wait, and is
  // announced.
  stages_.insert_or_assign(conversationID, MessageStreamingStage::generating);
  clearPhaseAndWait(conversationID);
  notify(conversationID);
}

void DefaultMessageStreamingProviding::appendReasoning(const std::string& text, UUID conversationID) {
  const auto row = rows_.find(conversationID);
  if (row == rows_.end()) return;
  auto& reasoning = row->second.reasoningContent;
  // Created with the first piece, so an answer that never reasons keeps an absent
  // reasoningContent, not an empty one.
  if (!reasoning) reasoning.emplace();
  reasoning->append(text);
  stages_.insert_or_assign(conversationID, MessageStreamingStage::thinking);
  clearPhaseAndWait(conversationID);
  notify(conversationID);
}

void DefaultMessageStreamingProviding::endStreaming(UUID conversationID) {
  // A conversation without an entry reads as idle: an ended stream leaves nothing behind.
  rows_.erase(conversationID);
  stages_.erase(conversationID);
  // A label set by setPhase would otherwise outlive the stream and keep the conversation in
  // trackedConversationCount.
  clearPhaseAndWait(conversationID);
  notify(conversationID);
}

std::size_t DefaultMessageStreamingProviding::trackedConversationCount() const {
  // A set of ids, as one conversation sits in several maps: one that just began (row, stage, wait)
  // and one with only a phase (label, wait) make five entries but count as 2.
  std::unordered_set<UUID> tracked;
  for (const auto& entry : rows_) tracked.insert(entry.first);
  for (const auto& entry : stages_) tracked.insert(entry.first);
  for (const auto& entry : phases_) tracked.insert(entry.first);
  for (const auto& entry : waitStarts_) tracked.insert(entry.first);
  return tracked.size();
}

std::optional<std::string> DefaultMessageStreamingProviding::phase(UUID conversationID) const {
  const auto found = phases_.find(conversationID);
  if (found == phases_.end()) return std::nullopt;
  return found->second;
}

void DefaultMessageStreamingProviding::setPhase(const std::optional<std::string>& phase, UUID conversationID) {
  if (phase && !phase->empty()) {
    phases_.insert_or_assign(conversationID, *phase);
    waitStarts_.insert_or_assign(conversationID, Date::now());
  } else {
    clearPhaseAndWait(conversationID);
  }
  notify(conversationID);
}

std::optional<Date> DefaultMessageStreamingProviding::waitStart(UUID conversationID) const {
  const auto found = waitStarts_.find(conversationID);
  if (found == waitStarts_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<MessageStreamingObserverHandle> DefaultMessageStreamingProviding::addObserver(Observer observer) {
  const auto key = UUID::random();
  observers_.emplace(key, std::move(observer));
  // The handle holds the service weakly, so it does not keep it alive, and cancelling after the
  // service is gone does nothing. The random key stands for the observer because std::function
  // objects cannot be compared.
  return std::make_shared<platform::observation::CancelOnceHandle>([provider = weak_from_this(), key] {
    if (auto self = provider.lock()) self->observers_.erase(key);
  });
}

void DefaultMessageStreamingProviding::clearPhaseAndWait(const UUID& conversationID) {
  phases_.erase(conversationID);
  waitStarts_.erase(conversationID);
}

void DefaultMessageStreamingProviding::notify(const UUID& conversationID) {
  platform::async::assertMainActor("DefaultMessageStreamingProviding.notify");
  // Observers may add or cancel observers while being called, which would invalidate an iteration
  // over the map. Calling copies avoids that; one cancelled during the round can still get this
  // change.
  std::vector<Observer> snapshot;
  snapshot.reserve(observers_.size());
  for (const auto& [key, observer] : observers_) snapshot.push_back(observer);
  const MessageStreamingChange change{conversationID};
  for (const auto& observer : snapshot) observer(change);
}

}  // namespace kivo::provider_message_streaming

/*
 * Keeps an observable phase with its counts and start time, and calls the registered observers on
 * each phase assignment. Observers sit in a vector under ids that count up from 1, and the
 * move-only handle holds its id with a weak reference, so it neither keeps the store alive nor
 * fails when the store has gone first. The count setters notify nobody.
 */
#include "PluginConversationManager/ConversationMigrationProgressStore.hpp"

#include <algorithm>

namespace kivo::plugin_conversation_manager {

ConversationMigrationProgressStore::Subscription& ConversationMigrationProgressStore::Subscription::operator=(
    Subscription&& other) noexcept {
  if (this != &other) {
    // Without this the observer held so far would stay registered with nothing left to remove it.
    cancel();
    store_ = std::move(other.store_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void ConversationMigrationProgressStore::Subscription::cancel() {
  if (id_ == 0) return;
  if (auto store = store_.lock()) {
    std::erase_if(store->observers_, [this](const auto& entry) { return entry.first == id_; });
  }
  id_ = 0;
}

const std::shared_ptr<ConversationMigrationProgressStore>& ConversationMigrationProgressStore::shared() {
  static const auto instance = std::make_shared<ConversationMigrationProgressStore>();
  return instance;
}

void ConversationMigrationProgressStore::setPhase(Phase phase) {
  phase_ = phase;
  const auto observers = observers_;  // an observer may cancel itself or others meanwhile
  for (const auto& [id, observer] : observers) {
    const bool stillRegistered =
        std::any_of(observers_.begin(), observers_.end(), [id = id](const auto& entry) { return entry.first == id; });
    if (stillRegistered) observer(phase);
  }
}

void ConversationMigrationProgressStore::begin() {
  // Observers called from here still read the counts and start time of the previous run.
  setPhase(Phase::running);
  readCount_ = 0;
  importedCount_ = 0;
  startedAt_ = platform::foundation::Date::now();
}

ConversationMigrationProgressStore::Subscription ConversationMigrationProgressStore::observePhase(
    std::function<void(Phase)> observer) {
  const std::uint64_t id = nextObserverID_++;
  observers_.emplace_back(id, observer);
  observer(phase_);
  return Subscription(weak_from_this(), id);
}

}  // namespace kivo::plugin_conversation_manager

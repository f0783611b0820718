#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace kivo::plugin_conversation_manager {

// Where the import of the previous version's conversations stands, for whoever watches it (the
// store's settings page). Main actor only; only the import writes it.
class ConversationMigrationProgressStore : public std::enable_shared_from_this<ConversationMigrationProgressStore> {
 public:
  enum class Phase { idle, running, completed, failed };

  // Ends a phase observation when cancelled or destroyed.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<ConversationMigrationProgressStore> store, std::uint64_t id)
        : store_(std::move(store)), id_(id) {}
    Subscription(Subscription&& other) noexcept : store_(std::move(other.store_)), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }
    void cancel();

   private:
    std::weak_ptr<ConversationMigrationProgressStore> store_;
    std::uint64_t id_ = 0;
  };

  // The one progress store of the process, created on first use.
  static const std::shared_ptr<ConversationMigrationProgressStore>& shared();

  Phase phase() const noexcept { return phase_; }
  std::int64_t readCount() const noexcept { return readCount_; }
  std::int64_t importedCount() const noexcept { return importedCount_; }
  const std::optional<platform::foundation::Date>& startedAt() const noexcept { return startedAt_; }
  bool isRunning() const noexcept { return phase_ == Phase::running; }

  // Every assignment notifies the phase observers (also when the value stays the same).
  void setPhase(Phase phase);
  void setReadCount(std::int64_t count) { readCount_ = count; }
  void setImportedCount(std::int64_t count) { importedCount_ = count; }
  // phase running, both counts 0, startedAt now, in this order.
  void begin();

  // Calls `observer` with the current phase at once and then with every assignment of the phase.
  [[nodiscard]] Subscription observePhase(std::function<void(Phase)> observer);

 private:
  Phase phase_ = Phase::idle;
  std::int64_t readCount_ = 0;
  std::int64_t importedCount_ = 0;
  std::optional<platform::foundation::Date> startedAt_;
  std::uint64_t nextObserverID_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void(Phase)>>> observers_;
};

}  // namespace kivo::plugin_conversation_manager

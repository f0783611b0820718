#pragma once

#include <functional>
#include <utility>

namespace kivo::provider_message {

// Ends an insertion observation of the message manager. Main actor only.
class MessageInsertedObserverHandle {
 public:
  virtual ~MessageInsertedObserverHandle() = default;
  virtual void cancel() = 0;
};

// Ends a change observation of the message manager. Main actor only.
class MessageChangeObserverHandle {
 public:
  virtual ~MessageChangeObserverHandle() = default;
  virtual void cancel() = 0;
};

// The handles of the in-memory manager: `cancel` runs the cancellation once and forgets it, so a
// second call does nothing. Destroying a handle does not cancel: an observer whose handle is
// dropped without `cancel` stays registered for the life of the manager.
class InsertionObserverHandle final : public MessageInsertedObserverHandle {
 public:
  explicit InsertionObserverHandle(std::function<void()> cancellation) : cancellation(std::move(cancellation)) {}
  void cancel() override {
    if (auto action = std::exchange(cancellation, nullptr)) action();
  }

  std::function<void()> cancellation;
};

class ChangeObserverHandle final : public MessageChangeObserverHandle {
 public:
  explicit ChangeObserverHandle(std::function<void()> cancellation) : cancellation(std::move(cancellation)) {}
  void cancel() override {
    if (auto action = std::exchange(cancellation, nullptr)) action();
  }

  std::function<void()> cancellation;
};

// Returned by managers that offer no observation; `cancel` does nothing.
class NoopMessageInsertedObserverHandle final : public MessageInsertedObserverHandle {
 public:
  void cancel() override {}
};

class NoopMessageChangeObserverHandle final : public MessageChangeObserverHandle {
 public:
  void cancel() override {}
};

}  // namespace kivo::provider_message

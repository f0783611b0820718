#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Async/Executor.hpp"

namespace kivo::platform::async {

// Thrown by cancellation-aware operations of a cancelled task. Distinct from every other error:
// it derives from no standard exception class.
class CancellationError {
 public:
  const char* what() const noexcept { return "CancellationError"; }
};

bool isCancellationError(std::exception_ptr error) noexcept;

// The what() text of a thrown standard exception or CancellationError; none for a null pointer or
// any other thrown value (callers supply their own text for those).
std::optional<std::string> errorMessage(const std::exception_ptr& error);

// The state one task shares with every coroutine it awaits: the cancellation flag, the handlers
// to run on cancellation and the executor the task currently runs on.
class TaskContext {
 public:
  explicit TaskContext(ExecutorPtr executor) : executor_(std::move(executor)) {}
  TaskContext(const TaskContext&) = delete;
  TaskContext& operator=(const TaskContext&) = delete;

  // Sets the flag and runs the registered handlers once, on the calling thread. Idempotent.
  void cancel();
  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  // Registers a handler; when the task is already cancelled the handler runs at once and 0 is
  // returned. Handlers must not block; they typically post work.
  std::uint64_t addCancellationHandler(std::function<void()> handler);
  void removeCancellationHandler(std::uint64_t id);

  ExecutorPtr executor() const;
  void setExecutor(ExecutorPtr executor);

  // The context of the task running on this thread, or null outside any task.
  static TaskContext* current() noexcept;
  static std::shared_ptr<TaskContext> currentShared() noexcept;

  // Makes `context` current for the lifetime of the scope (restores the previous one).
  class Scope {
   public:
    explicit Scope(std::shared_ptr<TaskContext> context) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<TaskContext> previous_;
  };

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  std::uint64_t nextHandlerID_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers_;
  ExecutorPtr executor_;
};

// True when the task running on this thread has been cancelled (false outside any task).
bool isCancelled() noexcept;
// Throws CancellationError when the current task has been cancelled.
void checkCancellation();
// The executor of the current task, or the main actor outside any task.
ExecutorPtr currentExecutor();

// Runs `handler` when the current task is cancelled while the registration lives (at once if it
// already is). Outside a task it does nothing.
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  explicit CancellationRegistration(std::function<void()> handler);
  ~CancellationRegistration() { reset(); }
  CancellationRegistration(CancellationRegistration&& other) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  void reset();

 private:
  std::weak_ptr<TaskContext> context_;
  std::uint64_t id_ = 0;
};

inline CancellationRegistration onCancel(std::function<void()> handler) {
  return CancellationRegistration(std::move(handler));
}

}  // namespace kivo::platform::async

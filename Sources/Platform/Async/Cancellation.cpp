/*
 * Ties a task's cancellation and executor to a TaskContext that a thread-local pointer makes
 * current. Scope swaps that pointer in and out, and the free functions consult whatever is current
 * on the calling thread. Cancelling sets a flag and runs the registered handlers; a
 * CancellationRegistration takes its handler out again on reset.
 */
#include "Platform/Async/Cancellation.hpp"

#include "Platform/Async/MainActor.hpp"

namespace kivo::platform::async {

namespace {
thread_local std::shared_ptr<TaskContext> currentContext;
}

bool isCancellationError(std::exception_ptr error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> errorMessage(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (const CancellationError& cancellation) {
    return cancellation.what();
  } catch (...) {
    return std::nullopt;
  }
}

void TaskContext::cancel() {
  // Handlers are swapped out under the lock and run after its release, so one may add or remove
  // handlers on this context without deadlocking.
  std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock that addCancellationHandler() takes, so a new handler is either in the
    // swapped list or sees the flag and runs at once. Later calls return here.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    handlers.swap(handlers_);
  }
  for (auto& [id, handler] : handlers) handler();
}

std::uint64_t TaskContext::addCancellationHandler(std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load(std::memory_order_acquire)) {
      const auto id = nextHandlerID_++;
      handlers_.emplace_back(id, std::move(handler));
      return id;
    }
  }
  // Already cancelled: the handler runs on the caller's thread, outside the lock, and 0 says that
  // there is nothing to remove.
  handler();
  return 0;
}

void TaskContext::removeCancellationHandler(std::uint64_t id) {
  if (id == 0) return;
  std::lock_guard lock(mutex_);
  std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

ExecutorPtr TaskContext::executor() const {
  std::lock_guard lock(mutex_);
  return executor_;
}

void TaskContext::setExecutor(ExecutorPtr executor) {
  std::lock_guard lock(mutex_);
  executor_ = std::move(executor);
}

TaskContext* TaskContext::current() noexcept { return currentContext.get(); }
std::shared_ptr<TaskContext> TaskContext::currentShared() noexcept { return currentContext; }

// The displaced context returns on destruction, so nested scopes on a thread must end in reverse
// order.
TaskContext::Scope::Scope(std::shared_ptr<TaskContext> context) noexcept
    : previous_(std::exchange(currentContext, std::move(context))) {}
TaskContext::Scope::~Scope() { currentContext = std::move(previous_); }

bool isCancelled() noexcept {
  auto* context = TaskContext::current();
  return context != nullptr && context->isCancelled();
}

void checkCancellation() {
  if (isCancelled()) throw CancellationError();
}

ExecutorPtr currentExecutor() {
  // A current context decides alone; the main actor serves code that runs outside any context.
  if (auto* context = TaskContext::current()) return context->executor();
  return MainActor::executor();
}

CancellationRegistration::CancellationRegistration(std::function<void()> handler) {
  auto context = TaskContext::currentShared();
  if (!context) return;
  id_ = context->addCancellationHandler(std::move(handler));
  // After id 0 the handler has already run, so no context is kept.
  if (id_ != 0) context_ = context;
}

// The source is left with id 0, which turns its reset() into a no-op.
CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : context_(std::move(other.context_)), id_(std::exchange(other.id_, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    context_ = std::move(other.context_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void CancellationRegistration::reset() {
  if (id_ == 0) return;
  // The reference is weak, so a registration does not keep the context alive; if the context is
  // gone, its handlers went with it.
  if (auto context = context_.lock()) context->removeCancellationHandler(id_);
  id_ = 0;
  context_.reset();
}

}  // namespace kivo::platform::async

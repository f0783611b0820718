#include "Platform/Async/Spawn.hpp"

namespace kivo::platform::async::detail {

void postResume(const ExecutorPtr& executor, std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle) {
  executor->post([context = std::move(context), handle]() mutable {
    TaskContext::Scope scope(std::move(context));
    handle.resume();
  });
}

bool TaskStateBase::addWaiter(Waiter waiter) {
  std::lock_guard lock(mutex_);
  if (finished_) return false;
  waiters_.push_back(std::move(waiter));
  return true;
}

void TaskStateBase::finish(std::exception_ptr error) {
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    waiters.swap(waiters_);
  }
  for (auto& waiter : waiters) postResume(waiter.executor, std::move(waiter.context), waiter.handle);
}

}  // namespace kivo::platform::async::detail

namespace kivo::platform::async {

void YieldAwaiter::await_suspend(std::coroutine_handle<> awaiting) const {
  auto context = TaskContext::currentShared();
  auto executor = context ? context->executor() : MainActor::executor();
  detail::postResume(executor, std::move(context), awaiting);
}

}  // namespace kivo::platform::async

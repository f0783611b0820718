/*
 * Runs each tool job as a spawned task kept in a map under the job's id, with a set beside it for
 * cancels that come before the start. Starting a job uses up such a cancel, and taking the outcome
 * removes what is left under the id. One mutex guards both containers.
 */
#include "ToolJobScheduler/ToolExecutionRuntime.hpp"

#include <utility>

#include "Platform/Async/MainActor.hpp"

namespace kivo::tool_job_scheduler {

namespace async = platform::async;

namespace {

async::Task<ToolExecutionOutcome> cancelledAtOnce() {
  co_return ToolExecutionOutcome{ToolExecutionOutcome::Cancelled{ToolExecutionRuntime::cancelledBeforeStartMessage}};
}

// Takes the operation by value so that the coroutine's frame owns the closure, and with it its
// captures, until the run ends.
async::Task<ToolExecutionOutcome> runOperation(ToolExecutionRuntime::Operation operation) {
  auto run = operation();
  co_return co_await std::move(run);
}

}  // namespace

void ToolExecutionRuntime::start(const std::string& jobID, Operation operation) {
  std::lock_guard lock(mutex_);
  if (tasks_.contains(jobID)) return;
  if (cancellationRequests_.erase(jobID) > 0) {
    tasks_.emplace(jobID, async::spawn(cancelledAtOnce()));
    return;
  }
  tasks_.emplace(jobID, async::spawn(runOperation(std::move(operation))));
}

void ToolExecutionRuntime::cancel(const std::string& jobID) {
  std::lock_guard lock(mutex_);
  if (auto found = tasks_.find(jobID); found != tasks_.end()) {
    found->second.cancel();
    return;
  }
  cancellationRequests_.insert(jobID);
}

async::Task<std::optional<ToolExecutionOutcome>> ToolExecutionRuntime::outcome(std::string jobID) {
  // The handle is copied out under the lock, because the lock must not be held across the wait
  // below.
  async::TaskHandle<ToolExecutionOutcome> task;
  {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(jobID);
    if (found == tasks_.end()) co_return std::nullopt;
    task = found->second;
  }
  auto finished = task.value();
  auto value = co_await finished;
  {
    std::lock_guard lock(mutex_);
    tasks_.erase(jobID);
    cancellationRequests_.erase(jobID);
  }
  co_return value;
}

bool ToolExecutionRuntime::hasTask(const std::string& jobID) const {
  std::lock_guard lock(mutex_);
  return tasks_.contains(jobID);
}

bool ToolExecutionRuntime::hasCancellationRequest(const std::string& jobID) const {
  std::lock_guard lock(mutex_);
  return cancellationRequests_.contains(jobID);
}

}  // namespace kivo::tool_job_scheduler

#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "ToolJobScheduler/ToolExecutionOutcome.hpp"

namespace kivo::tool_job_scheduler {

// Owns the running task of every tool job, known only by the job's id. The scheduler starts a job's
// operation here, may cancel it (also before it started) and takes its outcome once.
//
// Safe to call from any thread: one lock serialises the three operations, and `outcome` releases it
// while it waits, so other jobs can be started and cancelled meanwhile. A job's task runs on the main
// actor's executor, side by side with the other jobs; cancelling it only marks it, the tool decides
// when to stop.
class ToolExecutionRuntime {
 public:
  using Operation = std::function<platform::async::Task<ToolExecutionOutcome>()>;

  static constexpr const char* cancelledBeforeStartMessage = "Tool execution cancelled before it started.";

  ToolExecutionRuntime() = default;
  virtual ~ToolExecutionRuntime() = default;
  ToolExecutionRuntime(const ToolExecutionRuntime&) = delete;
  ToolExecutionRuntime& operator=(const ToolExecutionRuntime&) = delete;

  // Starts the operation as the job's task. A second start for an id that has a task is ignored; a
  // job cancelled before its start gets a task that yields `cancelled` at once, and the operation
  // never runs.
  virtual void start(const std::string& jobID, Operation operation);
  // Cancels the job's task, or remembers the request when the job has no task yet.
  virtual void cancel(const std::string& jobID);
  // Waits for the job's task and hands over its outcome, forgetting the job; none for a job without
  // a task (never started, or its outcome already taken).
  virtual platform::async::Task<std::optional<ToolExecutionOutcome>> outcome(std::string jobID);

  bool hasTask(const std::string& jobID) const;
  bool hasCancellationRequest(const std::string& jobID) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, platform::async::TaskHandle<ToolExecutionOutcome>> tasks_;
  std::set<std::string> cancellationRequests_;
};

}  // namespace kivo::tool_job_scheduler

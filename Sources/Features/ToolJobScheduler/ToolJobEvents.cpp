// Job observers, the reporting path of a running tool's output and progress, and the kept output tail.

#include <utility>
#include <vector>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "ProviderToolManager/ToolJobLifecycle.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"
#include "ToolJobScheduler/ToolJobEventBridge.hpp"

namespace kivo::tool_job_scheduler {

namespace async = platform::async;
using platform::foundation::Date;
using provider_tool_manager::isTerminal;
using provider_tool_manager::ToolJobProgress;
using provider_tool_manager::ToolOutputStream;

namespace {

// Removes its observer on the first cancel(); releasing it without cancel() keeps the observer.
using ToolJobObserverHandleImpl = platform::observation::CancelOnceHandle;

// Only stderr_ maps to stderr_; any other value is taken as stdout_.
ToolOutputStream jobStream(kit_agent_tool::ToolExecutionOutputStream stream) {
  return stream == kit_agent_tool::ToolExecutionOutputStream::stderr_ ? ToolOutputStream::stderr_
                                                                      : ToolOutputStream::stdout_;
}

ToolJobProgress jobProgress(const kit_agent_tool::ToolExecutionProgress& progress) {
  return ToolJobProgress{.message = progress.message,
                         .completed = progress.completed,
                         .total = progress.total,
                         .fraction = progress.fraction};
}

// The arguments are taken by value and live in the coroutine's frame, so the lambda can refer to
// them while the hop to the main actor is pending. The manager is locked only inside the lambda,
// so a waiting report does not keep it alive.
async::Task<void> deliverOutput(std::weak_ptr<ToolExecutionManager> owner, std::string jobID,
                                kit_agent_tool::ToolExecutionOutputStream stream, std::string chunk) {
  auto deliver = [&] {
    if (auto manager = owner.lock()) manager->handleOutput(jobID, jobStream(stream), chunk);
  };
  auto hop = async::runOnMainActor(deliver);
  co_await hop;
}

async::Task<void> deliverProgress(std::weak_ptr<ToolExecutionManager> owner, std::string jobID,
                                  kit_agent_tool::ToolExecutionProgress progress) {
  auto deliver = [&] {
    if (auto manager = owner.lock()) manager->handleProgress(jobID, jobProgress(progress));
  };
  auto hop = async::runOnMainActor(deliver);
  co_await hop;
}

}  // namespace

// The closure holds the bridge strongly, so the bridge lives as long as the tool keeps the
// reporter. shared_from_this() needs the bridge to be owned by a shared_ptr already. The id is
// copied at each call because the reporter can be called again.
kit_agent_tool::ToolExecutionContext::OutputReporter ToolJobEventBridge::outputReporter(std::string jobID) {
  return [bridge = shared_from_this(), jobID = std::move(jobID)](kit_agent_tool::ToolExecutionOutputStream stream,
                                                                 std::string chunk) {
    return deliverOutput(bridge->owner_, jobID, stream, std::move(chunk));
  };
}

kit_agent_tool::ToolExecutionContext::ProgressReporter ToolJobEventBridge::progressReporter(std::string jobID) {
  return [bridge = shared_from_this(), jobID = std::move(jobID)](kit_agent_tool::ToolExecutionProgress progress) {
    return deliverProgress(bridge->owner_, jobID, std::move(progress));
  };
}

std::shared_ptr<provider_tool_manager::ToolJobObserverHandle> ToolExecutionManager::addJobObserver(
    JobObserver observer) {
  async::assertMainActor("ToolExecutionManager::addJobObserver");
  const auto id = UUID::random();
  observers_.emplace(id, std::move(observer));
  // The handle holds the manager weakly, so cancelling after the manager is gone does nothing.
  return std::make_shared<ToolJobObserverHandleImpl>([weakSelf = weak_from_this(), id] {
    if (auto self = weakSelf.lock()) self->observers_.erase(id);
  });
}

void ToolExecutionManager::emit(const ToolJobEvent& event) {
  // A callback may add or cancel observers; that affects later events only.
  std::vector<JobObserver> callbacks;
  callbacks.reserve(observers_.size());
  // The calls run over this copy, so changing observers_ inside a callback cannot break the loop.
  // If the first callback cancels the second, the second still gets this event.
  for (const auto& [id, callback] : observers_) callbacks.push_back(callback);
  for (const auto& callback : callbacks) callback(event);
}

void ToolExecutionManager::handleOutput(const std::string& jobID, ToolOutputStream stream, const std::string& chunk) {
  auto* job = storedJob(jobID);
  // Output for an unknown id, or after the job has ended, is dropped, so a finished job stays as
  // it was.
  if (!job || isTerminal(job->status)) return;
  // Counts all bytes that came in, while latestOutput holds only the kept tail: chunks of 3 and 5
  // bytes add 8, whatever the tail keeps.
  job->outputByteCount += static_cast<std::int64_t>(chunk.size());
  // The buffer is made at the job's first chunk; later calls get the existing one.
  auto& tail = outputTailBuffers_.try_emplace(jobID, OutputTailBuffer::jobTailBytes).first->second;
  tail.append(chunk);
  job->latestOutput = tail.text();
  job->updatedAt = Date::now();
  // The job is fully updated before it is stored and announced, so the record and the event show
  // the same state.
  persist(*job);
  emit(ToolJobEvent{ToolJobEvent::Output{jobID, stream, chunk, *job}});
}

void ToolExecutionManager::handleProgress(const std::string& jobID, const ToolJobProgress& progress) {
  auto* job = storedJob(jobID);
  if (!job || isTerminal(job->status)) return;
  // A report replaces the one before it, so the job keeps just the newest.
  job->latestProgress = progress;
  job->updatedAt = Date::now();
  persist(*job);
  emit(ToolJobEvent{ToolJobEvent::Progress{jobID, progress, *job}});
}

}  // namespace kivo::tool_job_scheduler

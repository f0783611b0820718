/*
 * Runs file transfers as coroutines on one serial executor, so the tables keyed by task id and the
 * slot count need no lock. Public operations send a closure there through onActor. A download
 * passes through accept, which registers the id and spawns performDownload; that takes a slot,
 * lets the client transfer, checks the file and records the outcome in taskStates_. accept reads
 * the outcome back from there once the transfer has ended, and the generation decides whose writes
 * count.
 */
#include "KitDownload/DownloadManager.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "KitDownload/RateLimiter.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::kit_download {

namespace fs = std::filesystem;
namespace async = platform::async;
using async::Task;

namespace {

// The caller's executor counts a hop to the actor as outside work until the caller resumes, so a
// test's manual executor waits for it instead of reporting idle.
struct OutsideWork {
  async::ExecutorPtr caller = async::currentExecutor();
  OutsideWork() { caller->beginExternalWork(); }
  ~OutsideWork() { caller->endExternalWork(); }
  OutsideWork(const OutsideWork&) = delete;
  OutsideWork& operator=(const OutsideWork&) = delete;
};

std::optional<std::int64_t> fileSize(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

// Rethrows to get the type back. DownloadError and filesystem_error both derive from
// std::exception, so catching that first would lose the kind or the error code.
DownloadError asDownloadError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DownloadError& downloadError) {
    return downloadError;
  } catch (const fs::filesystem_error& systemError) {
    return DownloadError::unknown(systemError.what(), systemError.code());
  } catch (const std::exception& other) {
    return DownloadError::unknown(other.what());
  } catch (...) {
    return DownloadError::unknown(async::errorMessage(error).value_or("unknown error"));
  }
}

}  // namespace

bool isCancellationError(const std::exception_ptr& error) {
  if (async::isCancellationError(error)) return true;
  try {
    std::rethrow_exception(error);
  } catch (const platform::http::URLError& urlError) {
    return urlError.code() == platform::http::URLError::cancelled;
  } catch (...) {
    return false;
  }
}

DownloadManager::Configuration::Configuration(std::optional<fs::path> directory, int maxConcurrent, double timeout,
                                              bool resume, std::optional<std::int64_t> rate)
    : downloadDirectory(directory ? std::move(*directory) : platform::paths::temporaryDirectory() / "KitDownload"),
      maxConcurrentDownloads(maxConcurrent),
      timeoutInterval(timeout),
      enableResume(resume),
      maxBytesPerSecond(rate) {}

std::shared_ptr<DownloadManager> DownloadManager::make(Configuration configuration,
                                                       std::shared_ptr<HTTPClient> httpClient) {
  return std::shared_ptr<DownloadManager>(new DownloadManager(std::move(configuration), std::move(httpClient)));
}

DownloadManager::DownloadManager(Configuration configuration, std::shared_ptr<HTTPClient> httpClient)
    : configuration_(std::move(configuration)),
      httpClient_(std::move(httpClient)),
      executor_(async::SerialExecutor::make("KitDownload.DownloadManager", async::WorkPriority::userInitiated)) {
  // With no slot at all the first download would queue and nothing would ever release one, so 0 or
  // a negative setting becomes 1.
  availableSlots_ = std::max(1, configuration_.maxConcurrentDownloads);
  if (!httpClient_) {
    rateLimiter_ = std::make_shared<RateLimiter>(configuration_.maxBytesPerSecond);
    platform::http::URLSessionConfiguration session;
    session.timeoutIntervalForResource = platform::http::TimeInterval(configuration_.timeoutInterval);
    httpClient_ = std::make_shared<DefaultHTTPClient>(session, rateLimiter_);
  }
}

DownloadManager::~DownloadManager() {
  for (const auto& [id, handle] : activeTasks_) handle.cancel();
  for (const auto& waiter : slotWaiters_) waiter.resumeThrowing(async::CancellationError());
}

template <class F>
auto DownloadManager::onActor(F makeTask) -> decltype(makeTask()) {
  OutsideWork outsideWork;
  auto handle = async::spawnOn(executor_, std::move(makeTask));
  // The spawned work is a task of its own, so the caller's cancellation has to be passed on to it
  // while the await below runs.
  auto forward = async::onCancel([handle] { handle.cancel(); });
  co_return co_await handle.value();
}

Task<fs::path> DownloadManager::download(DownloadTask task, ProgressHandler progress) {
  auto self = shared_from_this();
  auto body = [self, task = std::move(task), progress = std::move(progress)]() mutable {
    return self->accept(std::move(task), std::move(progress));
  };
  co_return co_await onActor(std::move(body));
}

// Runs on the actor. No await stands between the duplicate check and the entry in activeTasks_, so
// two calls with one id cannot both get past the check, and a rejected call leaves the running
// one's handler and generation untouched.
Task<fs::path> DownloadManager::accept(DownloadTask task, ProgressHandler progress) {
  auto self = shared_from_this();
  const std::string id = task.id;
  if (activeTasks_.contains(id)) throw DownloadError::unknown("任务已在进行中: " + id);
  if (progress) progressHandlers_[id] = std::move(progress);
  const std::uint64_t generation = ++generationCounter_;
  taskGenerations_[id] = generation;
  const fs::path destination = task.destination;
  auto transfer = async::spawnOn(executor_, performDownload(weak_from_this(), std::move(task), generation));
  activeTasks_[id] = transfer;
  {
    auto forward = async::onCancel([transfer] { transfer.cancel(); });
    co_await transfer.value();
  }
  // cancelOnActor frees the id before the old transfer has unwound, so a newer call may own it by
  // now. If call 1 is cancelled and call 2 reuses the id, call 1 finds generation 2 here, throws
  // cancelled and leaves the tables to call 2.
  const auto owner = taskGenerations_.find(id);
  if (owner == taskGenerations_.end() || owner->second != generation) throw DownloadError::cancelled();
  std::optional<DownloadTaskState> final;
  if (const auto found = taskStates_.find(id); found != taskStates_.end()) final = found->second;
  // The bookkeeping of the call ends here, but its entry in taskStates_ stays, so state and
  // allStates still answer for finished ids.
  activeTasks_.erase(id);
  progressHandlers_.erase(id);
  taskGenerations_.erase(id);
  if (final && final->is<DownloadTaskState::Completed>()) co_return destination;
  if (final && final->is<DownloadTaskState::Cancelled>()) throw DownloadError::cancelled();
  if (final && final->is<DownloadTaskState::Failed>()) throw std::get<DownloadTaskState::Failed>(final->value).error;
  throw DownloadError::unknown("任务状态异常");
}

Task<void> DownloadManager::acquireSlot() {
  if (availableSlots_ > 0) {
    --availableSlots_;
    co_return;
  }
  co_await async::withContinuation<void>([this](async::Continuation<void> continuation) {
    slotWaiters_.push_back(std::move(continuation));
  });
}

void DownloadManager::releaseSlot() {
  // The slot goes straight to the longest waiter without raising the count, or a newcomer could
  // take it too. With 3 slots and 4 downloads the count falls to 0; the first release resumes the
  // fourth at 0, and the next three bring it back to 3.
  if (!slotWaiters_.empty()) {
    auto next = std::move(slotWaiters_.front());
    slotWaiters_.pop_front();
    next.resume();
    return;
  }
  ++availableSlots_;
}

void DownloadManager::record(const std::string& taskID, std::uint64_t generation, DownloadTaskState state) {
  const auto owner = taskGenerations_.find(taskID);
  if (owner == taskGenerations_.end() || owner->second != generation) return;
  taskStates_.insert_or_assign(taskID, std::move(state));
}

// Holds a weak pointer, so a running transfer does not itself keep the manager alive, and stops if
// the manager is gone. Errors after the slot is taken are gathered in failure and become a
// recorded state.
Task<void> DownloadManager::performDownload(std::weak_ptr<DownloadManager> weak, DownloadTask task,
                                            std::uint64_t generation) {
  {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->acquireSlot();
  }
  std::exception_ptr failure;
  std::shared_ptr<HTTPClient> client;
  std::int64_t resumeOffset = 0;
  try {
    auto self = weak.lock();
    if (!self) co_return;
    // Cancellation may have come while waiting for the slot. The throw lands in the catch below
    // and is recorded as the outcome.
    async::checkCancellation();
    self->record(task.id, generation, DownloadTaskState::downloading(DownloadProgress{}));
    if (task.expectedSize && self->fileValidator_.isComplete(task.destination, *task.expectedSize)) {
      self->record(task.id, generation, DownloadTaskState::completed());
      // This path leaves before the common release at the end, so it has to give the slot back
      // itself.
      self->releaseSlot();
      co_return;
    }
    platform::paths::createDirectories(task.destination.parent_path());
    if (self->configuration_.enableResume) resumeOffset = fileSize(task.destination).value_or(0);
    client = self->httpClient_;
  } catch (...) {
    failure = std::current_exception();
  }

  ProgressHandler handler;
  if (!failure) {
    auto self = weak.lock();
    if (!self) co_return;
    // Copied because cancelOnActor erases the table entry while the client may still be reporting.
    if (const auto found = self->progressHandlers_.find(task.id); found != self->progressHandlers_.end())
      handler = found->second;
    const auto start = self->executor_->now();
    auto executor = self->executor_;
    // The client may call this from another thread, so it touches only its captures: the handler
    // runs right there, while the table update is spawned onto the actor.
    auto report = [weak, id = task.id, generation, start, resumeOffset, handler, executor](
                      std::int64_t bytes, std::optional<std::int64_t> total) {
      const double elapsed = std::chrono::duration<double>(executor->now() - start).count();
      std::optional<double> speed;
      // Only this call's bytes count: offset 1000, position 5000 and 2 seconds give 2000 per
      // second. If the client starts over from 0, the position can lie below the offset, and the
      // max keeps the speed at 0.
      if (elapsed > 0) speed = static_cast<double>(std::max<std::int64_t>(0, bytes - resumeOffset)) / elapsed;
      const DownloadProgress progress{bytes, total, 0, 1, speed};
      if (handler) handler(progress);
      async::spawnOn(executor, updateProgress(weak, id, generation, progress));
    };
    const std::optional<std::int64_t> limit = self->configuration_.maxBytesPerSecond;
    self.reset();
    try {
      auto transfer = client->download(task.url, task.destination, resumeOffset, limit, task.headers, report);
      co_await std::move(transfer);
    } catch (...) {
      failure = std::current_exception();
    }
  }

  auto self = weak.lock();
  if (!self) co_return;
  if (!failure) {
    try {
      self->fileValidator_.validate(task.destination, task.expectedSize);
      if (handler) {
        const std::int64_t size = fileSize(task.destination).value_or(task.expectedSize.value_or(0));
        handler(DownloadProgress{size, task.expectedSize, 1, 1, std::nullopt});
      }
      self->record(task.id, generation, DownloadTaskState::completed());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    if (isCancellationError(failure)) {
      self->record(task.id, generation, DownloadTaskState::cancelled());
    } else {
      self->record(task.id, generation, DownloadTaskState::failed(asDownloadError(failure)));
    }
  }
  self->releaseSlot();
}

Task<void> DownloadManager::updateProgress(std::weak_ptr<DownloadManager> weak, std::string taskID,
                                           std::uint64_t generation, DownloadProgress progress) {
  auto self = weak.lock();
  if (!self) co_return;
  const auto found = self->taskStates_.find(taskID);
  // Progress updates are queued separately and can run after the outcome is recorded; without this
  // check one could turn completed back into downloading. performDownload calls record directly,
  // so a new call can still leave an old terminal state.
  if (found != self->taskStates_.end() && found->second.isTerminal()) co_return;
  self->record(taskID, generation, DownloadTaskState::downloading(progress));
}

// Frees the id at once, without waiting for the transfer to unwind, but keeps its generation for
// the waiting accept to compare. An id never seen before gets a cancelled state too; a finished
// one keeps its outcome.
void DownloadManager::cancelOnActor(const std::string& taskID) {
  if (const auto found = activeTasks_.find(taskID); found != activeTasks_.end()) {
    found->second.cancel();
    activeTasks_.erase(found);
  }
  const auto state = taskStates_.find(taskID);
  if (state == taskStates_.end() || !state->second.isTerminal())
    taskStates_.insert_or_assign(taskID, DownloadTaskState::cancelled());
  progressHandlers_.erase(taskID);
}

Task<void> DownloadManager::cancel(std::string taskID) {
  auto self = shared_from_this();
  // The captures live in the closure, not in the coroutine's frame, so the closure has to outlive
  // the task; it is handed to onActor whole.
  auto body = [self, taskID = std::move(taskID)]() -> Task<void> {
    self->cancelOnActor(taskID);
    co_return;
  };
  co_await onActor(std::move(body));
}

Task<void> DownloadManager::cancelAll() {
  auto self = shared_from_this();
  auto body = [self]() -> Task<void> {
    // The ids are copied first because cancelOnActor erases from activeTasks_, which would
    // invalidate the iterator of a loop over it.
    std::vector<std::string> running;
    for (const auto& [id, handle] : self->activeTasks_) running.push_back(id);
    for (const auto& id : running) self->cancelOnActor(id);
    co_return;
  };
  co_await onActor(std::move(body));
}

Task<std::optional<DownloadTaskState>> DownloadManager::state(std::string taskID) {
  auto self = shared_from_this();
  auto body = [self, taskID = std::move(taskID)]() -> Task<std::optional<DownloadTaskState>> {
    const auto found = self->taskStates_.find(taskID);
    // Also the answer for a first download still waiting for its slot, as nothing is recorded
    // before that.
    if (found == self->taskStates_.end()) co_return std::nullopt;
    co_return found->second;
  };
  co_return co_await onActor(std::move(body));
}

Task<std::map<std::string, DownloadTaskState>> DownloadManager::allStates() {
  auto self = shared_from_this();
  auto body = [self]() -> Task<std::map<std::string, DownloadTaskState>> { co_return self->taskStates_; };
  co_return co_await onActor(std::move(body));
}

Task<bool> DownloadManager::setMaxBytesPerSecond(std::optional<std::int64_t> bytesPerSecond) {
  auto self = shared_from_this();
  auto body = [self, bytesPerSecond]() -> Task<bool> {
    if (!self->rateLimiter_) co_return false;
    self->rateLimiter_->setBytesPerSecond(bytesPerSecond);
    co_return true;
  };
  co_return co_await onActor(std::move(body));
}

}  // namespace kivo::kit_download

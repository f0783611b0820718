/*
 * Tracks background tasks from start to end, stores their records in a JSON file and tells
 * observers about changes. All mutable data sits in State, which has no lock: the public methods
 * pack their arguments into a job and run it on one serial executor. A task comes in through
 * adoptProcess() or beginTask(), which meet in State::start(), and leaves `running` through
 * State::finish() or State::stop(), whichever is first. Every such change updates the record, then
 * writes the file, then notifies. Loading is queued before the registry is handed out, and a
 * blocking stop serves callers that can't await.
 */
#include "BackgroundTasks/BackgroundTaskRegistry.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Process/ProcessTable.hpp"

namespace kivo::background_tasks {

namespace fs = std::filesystem;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;

namespace {

// Renames the file to the first free name of "background_tasks.corrupt.json",
// "background_tasks.corrupt-2.json", ... without ever replacing one. True when the file is out of
// the way (also when it is gone already).
bool moveUnreadableFileAside(const fs::path& file) {
  const fs::path directory = file.parent_path();
  // The limit keeps the search finite; when all 1000 names are taken the result is false and the
  // unreadable file stays where it is.
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string name = attempt == 1 ? "background_tasks.corrupt.json"
                                          : "background_tasks.corrupt-" + std::to_string(attempt) + ".json";
    const fs::path target = directory / name;
    // The flag makes the check for an existing target and the rename one step, so a file that
    // appears in between is not overwritten.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    // ENOENT can also mean that the directory of the target is missing, so the file itself is
    // looked up before it is reported as gone.
    if (errno == ENOENT) return !fs::exists(file);
    // EINVAL is the answer of a file system that doesn't support the flag, ENOSYS that of a kernel
    // without the call. Other errors, such as missing permission, end the attempt.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without exclusive renames: the registry is the only writer of its directory.
    std::error_code error;
    if (fs::exists(target, error)) continue;
    fs::rename(file, target, error);
    return !error;
  }
  return false;
}

// A stopped task's process, or its whole process group, which the shutdown waits for.
struct ProcessToEnd {
  pid_t id;
  bool isGroup;

  // Only a process's own id, or a group's other than init's: kill() takes 0 for this process's own
  // group and -1 for every process.
  int signal(int number) const {
    // For a group, 4321 becomes kill(-4321, ...), but 1 would become kill(-1, ...) and reach every
    // process this one may signal. A single process only needs an id above 0.
    if (id <= (isGroup ? 1 : 0)) {
      // isGone() reads ESRCH as gone, so a refused id is never waited for.
      errno = ESRCH;
      return -1;
    }
    return ::kill(isGroup ? -id : id, number);
  }

  // Ended processes that nobody has reaped yet (orphans of a first process that never reaps)
  // count as gone.
  bool isGone() const {
    // Signal 0 delivers nothing and only tests whether the target exists. A failure such as EPERM
    // means that it does exist, so only ESRCH counts as gone.
    if (signal(0) != 0) return errno == ESRCH;
    if (!isGroup) {
      // State 'Z' is a process that has ended but was not reaped; kill() still finds it. When the
      // status can't be read the process counts as alive, and the next poll asks again.
      const auto process = platform::process::readProcessStatus(id);
      return process && process->state == 'Z';
    }
    // The table always lists this process: an empty one could not be read.
    const auto ids = platform::process::listProcessIDs(std::numeric_limits<std::size_t>::max());
    if (ids.empty()) return false;
    // kill() succeeds for a group that consists only of unreaped processes, so the members are
    // looked up one by one. The group is gone once no listed process belongs to it in a state
    // other than 'Z'.
    return std::none_of(ids.begin(), ids.end(), [this](pid_t member) {
      const auto process = platform::process::readProcessStatus(member);
      return process && process->group == id && process->state != 'Z';
    });
  }
};

std::vector<BackgroundTaskRecord> sortedByStart(std::vector<BackgroundTaskRecord> records) {
  // The records arrive in the order of their ids, and the stable sort keeps that order among equal
  // start times, so repeated queries list them alike.
  std::stable_sort(records.begin(), records.end(), [](const BackgroundTaskRecord& a, const BackgroundTaskRecord& b) {
    return a.startedAt < b.startedAt;
  });
  return records;
}

}  // namespace

// The registry's data, used only from jobs on its executor. `records`, `handles` and `sinks` share
// the task id as key, but not every record has the other two: loaded ones have neither, and a task
// begun without a process has no handle.
struct BackgroundTaskRegistry::State {
  std::map<std::string, BackgroundTaskRecord> records;
  // finish() erases the entry when it ends a running task; stop() leaves it in place.
  std::map<std::string, kit_shell::BackgroundShellHandle> handles;
  // Entries outlast the task's end, so its output can still be read from the closed file.
  std::map<std::string, std::shared_ptr<BackgroundTaskOutputSink>> sinks;
  std::map<UUID, Observer> observers;
  // The file was there but could not be read whole: it is moved aside before it is replaced.
  bool moveAsideBeforeWrite = false;
  fs::path persistenceURL;

  void load(const fs::path& tasksDirectory) {
    std::error_code error;
    platform::paths::createDirectories(tasksDirectory, error);
    const auto text = platform::paths::readFile(persistenceURL, error);
    if (!text) {
      // A missing file is the normal first start. Any other read error means there may be contents
      // worth keeping, so the first write has to move the file aside.
      moveAsideBeforeWrite = error != std::errc::no_such_file_or_directory;
      return;
    }
    auto decoded = decodeBackgroundTaskRecords(*text);
    if (!decoded) {
      moveAsideBeforeWrite = true;
      return;
    }
    const Date now = Date::now();
    for (auto& record : *decoded) {
      // This run has no handle for such a task and can't learn its exit code. `finishedAt` is
      // therefore the time of loading, not of the real end, and the change reaches the disk only
      // with the next persist().
      if (record.status == BackgroundTaskStatus::running) {
        record.status = BackgroundTaskStatus::interrupted;
        record.finishedAt = now;
      }
      // The id is copied first because the record is moved from in the same call. If an id occurs
      // twice in the file, the later record wins.
      const std::string id = record.id;
      records.insert_or_assign(id, std::move(record));
    }
  }

  // Writes all records anew each time. Failures are not reported: the records in memory stay
  // valid, and the next change tries again with the full list.
  void persist() {
    std::vector<BackgroundTaskRecord> all;
    all.reserve(records.size());
    for (const auto& [id, record] : records) all.push_back(record);
    const auto text = encodeBackgroundTaskRecords(all);
    if (!text) return;
    if (moveAsideBeforeWrite) {
      // Without the move the write below would replace the unreadable file. Returning leaves the
      // flag set, so the next persist() tries the move again.
      if (!moveUnreadableFileAside(persistenceURL)) return;
      moveAsideBeforeWrite = false;
    }
    std::error_code error;
    platform::paths::writeFileAtomically(persistenceURL, *text, error);
  }

  void notify(const BackgroundTaskEvent& event) const {
    // The callbacks are copied before the first call, so a change to `observers` while they run
    // can't invalidate the loop. They run inside the current job, and a slow one holds up the jobs
    // behind it.
    std::vector<Observer> callbacks;
    callbacks.reserve(observers.size());
    for (const auto& [id, callback] : observers) callbacks.push_back(callback);
    for (const auto& callback : callbacks) callback(event);
  }

  // Records a new running task: its output file is opened and attached to the sink (which then
  // writes out what it kept), the file is written and the observers hear `started`.
  BackgroundTaskRecord start(BackgroundTaskRecord record, std::shared_ptr<BackgroundTaskOutputSink> sink) {
    // beginTask() passes no sink; the new one gives appendOutput() a place to deliver to.
    if (!sink) sink = std::make_shared<BackgroundTaskOutputSink>();
    // A file that can't be opened doesn't stop the task from being recorded. Its sink then has no
    // writer, and outputTail() finds nothing to read.
    if (auto writer = BackgroundTaskOutputWriter::make(record.outputPath, maximumOutputBytes)) {
      sink->attach(std::move(writer));
    }
    records.insert_or_assign(record.id, record);
    sinks.insert_or_assign(record.id, std::move(sink));
    // Stored before it is announced: when observers hear of the task, the record is in the map and
    // the file write has been attempted.
    persist();
    notify(BackgroundTaskEvent{BackgroundTaskEvent::Kind::started, record});
    return record;
  }

  // Closes only the writing side. The sink and its writer stay reachable, and the writer reads
  // tails by path.
  void closeWriter(const std::string& taskID) const {
    const auto sink = sinks.find(taskID);
    if (sink == sinks.end() || !sink->second) return;
    if (auto writer = sink->second->writer()) writer->close();
  }

  // The gate for both ways to end a task. Null for an unknown id or a task that has already ended,
  // so the first end wins: after a stop, a late exit code changes neither status nor `finishedAt`.
  // The pointer stays valid because map entries don't move and no code here erases records.
  BackgroundTaskRecord* runningRecord(const std::string& taskID) {
    const auto found = records.find(taskID);
    if (found == records.end() || found->second.status != BackgroundTaskStatus::running) return nullptr;
    return &found->second;
  }

  void finish(const std::string& taskID, std::int32_t exitCode) {
    BackgroundTaskRecord* record = runningRecord(taskID);
    if (!record) return;
    // Exit code 0 gives `completed`, any other, such as 1 or 137, gives `failed`.
    record->status = exitCode == 0 ? BackgroundTaskStatus::completed : BackgroundTaskStatus::failed;
    record->exitCode = exitCode;
    record->finishedAt = Date::now();
    // The event gets its own copy, so what observers receive doesn't depend on the map entry.
    const BackgroundTaskRecord changed = *record;
    handles.erase(taskID);
    closeWriter(taskID);
    persist();
    notify(BackgroundTaskEvent{BackgroundTaskEvent::Kind::finished, changed});
  }

  // With `ended`, the process (or process group) of a stopped task is added to it.
  bool stop(const std::string& taskID, std::vector<ProcessToEnd>* ended = nullptr) {
    BackgroundTaskRecord* record = runningRecord(taskID);
    if (!record) return false;
    // The handle stays: the exit waiter still reaches finish(), which then changes nothing.
    if (const auto found = handles.find(taskID); found != handles.end()) {
      const auto& handle = found->second;
      // Only asks for the end. The record turns to `stopped` below without waiting for the
      // process, which may still run for a while.
      if (handle.terminateAction) handle.terminateAction();
      // The group is preferred because it takes in the children of the first process. Ids of 1 or
      // less are left out, and so the single process is used if it has an id above 0.
      if (ended && handle.processGroupIdentifier && *handle.processGroupIdentifier > 1) {
        ended->push_back(ProcessToEnd{*handle.processGroupIdentifier, true});
      } else if (ended && handle.processIdentifier > 0) {
        ended->push_back(ProcessToEnd{handle.processIdentifier, false});
      }
    }
    record->status = BackgroundTaskStatus::stopped;
    record->finishedAt = Date::now();
    const BackgroundTaskRecord changed = *record;
    closeWriter(taskID);
    persist();
    notify(BackgroundTaskEvent{BackgroundTaskEvent::Kind::finished, changed});
    return true;
  }

  template <class Predicate>
  std::size_t stopWhere(Predicate matches, std::vector<ProcessToEnd>* ended = nullptr) {
    // The ids are collected first, because stop() changes records and calls observers, which
    // shouldn't happen while the map is being walked.
    std::vector<std::string> running;
    for (const auto& [id, record] : records) {
      if (record.status == BackgroundTaskStatus::running && matches(record)) running.push_back(id);
    }
    std::size_t stopped = 0;
    // Only tasks that were still running when their turn came are counted.
    for (const auto& id : running) stopped += stop(id, ended) ? 1 : 0;
    return stopped;
  }

  std::vector<BackgroundTaskRecord> recordsWhere(
      const std::function<bool(const BackgroundTaskRecord&)>& matches) const {
    std::vector<BackgroundTaskRecord> found;
    for (const auto& [id, record] : records) {
      if (matches(record)) found.push_back(record);
    }
    return sortedByStart(std::move(found));
  }
};

// Runs `function` as a job and gives its result to the awaiting caller. The job holds a shared
// pointer to the registry, so the registry lives at least until the job has run. The lambda is
// mutable so that jobs can move out of their captures.
template <class F>
auto BackgroundTaskRegistry::onExecutor(F function) {
  return executor_->perform(
      [self = shared_from_this(), function = std::move(function)]() mutable { return function(*self); });
}

std::shared_ptr<BackgroundTaskRegistry> BackgroundTaskRegistry::make(fs::path rootDirectory) {
  std::shared_ptr<BackgroundTaskRegistry> registry(new BackgroundTaskRegistry(std::move(rootDirectory)));
  // Posted before the caller gets the registry, so loading is ahead of every job the caller can
  // queue, and the file is read on the executor. It can't be done in the constructor, where no
  // shared pointer owns the object yet.
  registry->executor_->post([registry] { registry->state_->load(registry->tasksDirectory_); });
  return registry;
}

BackgroundTaskRegistry::BackgroundTaskRegistry(fs::path rootDirectory)
    : rootDirectory_(std::move(rootDirectory)),
      tasksDirectory_(rootDirectory_ / tasksDirectoryName),
      persistenceURL_(rootDirectory_ / persistenceFileName),
      executor_(platform::async::SerialExecutor::make("BackgroundTaskRegistry")),
      state_(std::make_unique<State>()) {
  state_->persistenceURL = persistenceURL_;
}

// Defined here because destroying the pointer to State needs the complete type, which only this
// file has.
BackgroundTaskRegistry::~BackgroundTaskRegistry() = default;

Task<UUID> BackgroundTaskRegistry::addObserver(Observer observer) {
  // The observer hears events from this job on; tasks already running are not announced to it.
  auto job = [observer = std::move(observer)](BackgroundTaskRegistry& registry) mutable {
    const UUID id = UUID::random();
    registry.state_->observers.emplace(id, std::move(observer));
    return id;
  };
  co_return co_await onExecutor(std::move(job));
}

Task<void> BackgroundTaskRegistry::removeObserver(UUID observerID) {
  auto job = [observerID](BackgroundTaskRegistry& registry) { registry.state_->observers.erase(observerID); };
  co_await onExecutor(std::move(job));
}

std::string BackgroundTaskRegistry::makeTaskID() const { return UUID::random().uuidString(); }

std::string BackgroundTaskRegistry::outputPath(std::string_view taskID) const {
  // Depends on the id alone, so the path can be known before the task is registered: the id "A"
  // gives "A.log" in the tasks directory.
  return (tasksDirectory_ / (std::string(taskID) + ".log")).string();
}

void BackgroundTaskRegistry::startExitWaiter(const std::string& taskID,
                                             const kit_shell::BackgroundShellHandle& handle) {
  // Without an exit action nothing reports the end by itself, and the record stays `running` until
  // finish() or stop() is called.
  if (!handle.exitAction) return;
  // Runs on the registry's executor, so the end is recorded in the job that resumes it.
  auto waiter = [](std::weak_ptr<BackgroundTaskRegistry> weak, std::string id,
                   std::function<Task<std::int32_t>()> exitAction) -> Task<void> {
    auto exit = exitAction();
    const std::int32_t code = co_await std::move(exit);
    // Calls State::finish() directly, since this already runs on the executor.
    if (auto registry = weak.lock()) registry->state_->finish(id, code);
  };
  platform::async::spawnOn(executor_, waiter(weak_from_this(), taskID, handle.exitAction));
}

Task<BackgroundTaskRecord> BackgroundTaskRegistry::adoptProcess(std::string taskID, UUID conversationID,
                                                                std::string command,
                                                                kit_shell::BackgroundShellHandle handle,
                                                                std::shared_ptr<BackgroundTaskOutputSink> sink) {
  auto job = [taskID = std::move(taskID), conversationID, command = std::move(command), handle = std::move(handle),
              sink = std::move(sink)](BackgroundTaskRegistry& registry) mutable {
    BackgroundTaskRecord record{.id = taskID,
                                .conversationID = conversationID,
                                .command = std::move(command),
                                .outputPath = registry.outputPath(taskID),
                                .processIdentifier = handle.processIdentifier,
                                .startedAt = Date::fromTimePoint(handle.startedAt)};
    // The handle goes in before start() because start() notifies observers, and a stop needs the
    // handle to reach the process.
    registry.state_->handles.insert_or_assign(taskID, handle);
    record = registry.state_->start(std::move(record), std::move(sink));
    // Started last, so the record is present and `running` by the time an exit code arrives;
    // finish() ignores ids without a running record.
    registry.startExitWaiter(taskID, handle);
    return record;
  };
  co_return co_await onExecutor(std::move(job));
}

Task<BackgroundTaskRecord> BackgroundTaskRegistry::beginTask(std::string taskID, UUID conversationID,
                                                             std::string command) {
  auto job = [taskID = std::move(taskID), conversationID,
              command = std::move(command)](BackgroundTaskRegistry& registry) mutable {
    // No process id is set, so it stays 0, and no handle is stored. Such a task ends only through
    // finish() or a stop, and the stop just marks the record.
    BackgroundTaskRecord record{.id = taskID,
                                .conversationID = conversationID,
                                .command = std::move(command),
                                .outputPath = registry.outputPath(taskID),
                                .startedAt = Date::now()};
    return registry.state_->start(std::move(record), nullptr);
  };
  co_return co_await onExecutor(std::move(job));
}

Task<void> BackgroundTaskRegistry::appendOutput(std::string taskID, std::string chunk) {
  auto job = [taskID = std::move(taskID), chunk = std::move(chunk)](BackgroundTaskRegistry& registry) {
    const auto found = registry.state_->sinks.find(taskID);
    // Output for an unknown id is dropped without an error.
    if (found != registry.state_->sinks.end() && found->second) found->second->append(chunk);
  };
  co_await onExecutor(std::move(job));
}

Task<void> BackgroundTaskRegistry::finish(std::string taskID, std::int32_t exitCode) {
  auto job = [taskID = std::move(taskID), exitCode](BackgroundTaskRegistry& registry) {
    registry.state_->finish(taskID, exitCode);
  };
  co_await onExecutor(std::move(job));
}

Task<std::optional<BackgroundTaskRecord>> BackgroundTaskRegistry::record(std::string taskID) {
  auto job = [taskID = std::move(taskID)](BackgroundTaskRegistry& registry) -> std::optional<BackgroundTaskRecord> {
    const auto found = registry.state_->records.find(taskID);
    if (found == registry.state_->records.end()) return std::nullopt;
    return found->second;
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::vector<BackgroundTaskRecord>> BackgroundTaskRegistry::records(UUID conversationID) {
  auto job = [conversationID](BackgroundTaskRegistry& registry) {
    // Capturing by reference is fine here, as the predicate is used only during this call, while
    // the job and its captures still exist.
    return registry.state_->recordsWhere(
        [&](const BackgroundTaskRecord& record) { return record.conversationID == conversationID; });
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::vector<BackgroundTaskRecord>> BackgroundTaskRegistry::allRecords() {
  auto job = [](BackgroundTaskRegistry& registry) {
    return registry.state_->recordsWhere([](const BackgroundTaskRecord&) { return true; });
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::string> BackgroundTaskRegistry::outputTail(std::string taskID, std::int64_t maxBytes) {
  auto job = [taskID = std::move(taskID), maxBytes](BackgroundTaskRegistry& registry) -> std::string {
    const auto found = registry.state_->sinks.find(taskID);
    // Tasks loaded from the file have no sink in this run, so their tail is empty too.
    if (found == registry.state_->sinks.end() || !found->second) return {};
    const auto writer = found->second->writer();  // the sink's lock is released before the read
    return writer ? writer->readTail(maxBytes) : std::string();
  };
  co_return co_await onExecutor(std::move(job));
}

Task<bool> BackgroundTaskRegistry::stop(std::string taskID) {
  // False when the id is unknown or the task has already ended.
  auto job = [taskID = std::move(taskID)](BackgroundTaskRegistry& registry) { return registry.state_->stop(taskID); };
  co_return co_await onExecutor(std::move(job));
}

Task<std::size_t> BackgroundTaskRegistry::stopAll(UUID conversationID) {
  auto job = [conversationID](BackgroundTaskRegistry& registry) {
    return registry.state_->stopWhere(
        [&](const BackgroundTaskRecord& record) { return record.conversationID == conversationID; });
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::size_t> BackgroundTaskRegistry::stopAllRunning() {
  auto job = [](BackgroundTaskRegistry& registry) {
    return registry.state_->stopWhere([](const BackgroundTaskRecord&) { return true; });
  };
  co_return co_await onExecutor(std::move(job));
}

// Stops all running tasks from a thread that can't await, in three phases: mark and terminate them
// on the executor, wait up to `exitWait` for their processes to go, then kill those that are left.
// The result counts stopped tasks, so it includes those without a process.
std::size_t BackgroundTaskRegistry::stopAllRunningBlocking(std::chrono::milliseconds exitWait) {
  std::size_t stopped = 0;
  std::vector<ProcessToEnd> ended;
  auto self = shared_from_this();
  // The job may write to the locals `stopped` and `ended` because this thread waits until it is
  // done; from then on only this thread uses them.
  executor_->dispatchSync(
      [&] { stopped = self->state_->stopWhere([](const BackgroundTaskRecord&) { return true; }, &ended); });

  // The time runs from here, after the termination requests, on a clock that changes to the system
  // time don't affect.
  const auto deadline = std::chrono::steady_clock::now() + exitWait;
  auto remaining = [&] {
    // Processes that are gone leave the list, so the kill at the end is sent only to those last
    // seen alive.
    std::erase_if(ended, [](const ProcessToEnd& process) { return process.isGone(); });
    return !ended.empty();
  };
  // remaining() comes first so that the list is refreshed even when the time is up. With an
  // `exitWait` of 0 there is one check and then the kill at once; with 50 ms there are about five
  // rounds of 10 ms.
  while (remaining() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The result is ignored because a process may end between the last check and this signal.
  for (const auto& process : ended) (void)process.signal(SIGKILL);
  return stopped;
}

}  // namespace kivo::background_tasks

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BackgroundTasks/BackgroundTaskOutputSink.hpp"
#include "BackgroundTasks/BackgroundTaskRecord.hpp"
#include "KitShell/ShellResult.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::background_tasks {

// Every command that goes on running after its tool call returned: one record per task in
// "background_tasks.json" below the root directory, the process handle while the process runs, the
// output sink that feeds the task's file "background-tasks/<task id>.log", and the observers that
// hear when a task starts or ends. One registry per process, over the tool manager's data
// directory; it never removes a record or an output file.
//
// An actor: its operations run one at a time on its own serial executor and callers await them.
// No operation fails and none logs. Each change writes the whole file atomically and then tells
// the observers, synchronously on the registry's executor (observers may be called from any thread
// and hand longer work to tasks of their own). The registry never needs the main actor, so a
// shutdown that blocks the main thread can still stop every task (stopAllRunningBlocking).
//
// Records found "running" at construction were left by an earlier run of the program: they become
// "interrupted" in memory (the file says so from the next change on) and their processes are not
// looked for. A file that is there but cannot be read whole is moved aside as
// "background_tasks.corrupt.json" ("background_tasks.corrupt-2.json" and so on when that name is
// taken) before the first write replaces it, so its records are not lost.
class BackgroundTaskRegistry : public std::enable_shared_from_this<BackgroundTaskRegistry> {
 public:
  using UUID = platform::foundation::UUID;
  using Observer = std::function<void(const BackgroundTaskEvent&)>;
  template <class T>
  using Task = platform::async::Task<T>;

  static constexpr std::string_view persistenceFileName = "background_tasks.json";
  static constexpr std::string_view tasksDirectoryName = "background-tasks";
  // The size bound of every output file the registry opens.
  static constexpr std::int64_t maximumOutputBytes = 8388608;

  // Creates the tasks directory (a failure is ignored) and loads the records, on the registry's
  // executor before any operation.
  static std::shared_ptr<BackgroundTaskRegistry> make(std::filesystem::path rootDirectory);
  ~BackgroundTaskRegistry();

  const std::filesystem::path& rootDirectory() const noexcept { return rootDirectory_; }
  const std::filesystem::path& tasksDirectory() const noexcept { return tasksDirectory_; }
  const std::filesystem::path& persistenceURL() const noexcept { return persistenceURL_; }

  // Stores the callback under a fresh id.
  Task<UUID> addObserver(Observer observer);
  // An unknown id changes nothing.
  Task<void> removeObserver(UUID observerID);

  // These two touch no state and may be called anywhere without awaiting.
  // A fresh upper-case UUID text.
  std::string makeTaskID() const;
  // The task's output file in the tasks directory: the id followed by ".log".
  std::string outputPath(std::string_view taskID) const;

  // Takes over a running process: opens the task's output file (8 MiB bound) and attaches it to
  // the sink, which writes out what it kept so far (when the file cannot be opened the output
  // stays in the sink), records the task as running with the handle's process id and hand-off
  // time, writes the file, sends `started`, and waits for the process's exit in a task of its own,
  // which then records the end as finish() does.
  Task<BackgroundTaskRecord> adoptProcess(std::string taskID, UUID conversationID, std::string command,
                                          kit_shell::BackgroundShellHandle handle,
                                          std::shared_ptr<BackgroundTaskOutputSink> sink);
  // Registers a task whose process the caller runs: a sink of its own, process id 0, started now.
  // The caller reports output through appendOutput and the end through finish.
  Task<BackgroundTaskRecord> beginTask(std::string taskID, UUID conversationID, std::string command);
  // Hands the chunk to the task's sink; nothing for a task without one.
  Task<void> appendOutput(std::string taskID, std::string chunk);
  // Records the end of a running task: completed for 0, failed otherwise; closes its writer,
  // writes the file and sends `finished`. Nothing for an unknown task or one no longer running.
  Task<void> finish(std::string taskID, std::int32_t exitCode);

  Task<std::optional<BackgroundTaskRecord>> record(std::string taskID);
  // That conversation's records in every status, earliest start first.
  Task<std::vector<BackgroundTaskRecord>> records(UUID conversationID);
  Task<std::vector<BackgroundTaskRecord>> allRecords();
  // The last bytes of the task's output file as text; empty for a task that has no sink in this
  // run of the program or whose sink has no writer.
  Task<std::string> outputTail(std::string taskID, std::int64_t maxBytes);

  // Stops a running task: ends its process tree through the handle (without waiting for it),
  // records it as stopped, closes its writer, writes the file and sends `finished`. False for an
  // unknown task or one that is not running. The process's later exit changes nothing.
  Task<bool> stop(std::string taskID);
  // Stops that conversation's running tasks; answers how many were stopped.
  Task<std::size_t> stopAll(UUID conversationID);
  // Stops every running task; answers how many were stopped.
  Task<std::size_t> stopAllRunning();
  // stopAllRunning while the calling thread waits, for a shutdown that blocks the main thread, so
  // that no command outlives the program: it then waits up to `exitWait` for the stopped processes
  // and their groups to be gone (the handles end them with SIGKILL after their grace period) and
  // sends SIGKILL itself to whatever is left. Not to be called from the registry's observers.
  std::size_t stopAllRunningBlocking(std::chrono::milliseconds exitWait = std::chrono::milliseconds(2500));

  BackgroundTaskRegistry(const BackgroundTaskRegistry&) = delete;
  BackgroundTaskRegistry& operator=(const BackgroundTaskRegistry&) = delete;

 private:
  struct State;
  explicit BackgroundTaskRegistry(std::filesystem::path rootDirectory);

  template <class F>
  auto onExecutor(F function);
  void startExitWaiter(const std::string& taskID, const kit_shell::BackgroundShellHandle& handle);

  const std::filesystem::path rootDirectory_;
  const std::filesystem::path tasksDirectory_;
  const std::filesystem::path persistenceURL_;
  const platform::async::SerialExecutorPtr executor_;
  // Touched only on the executor.
  const std::unique_ptr<State> state_;
};

}  // namespace kivo::background_tasks

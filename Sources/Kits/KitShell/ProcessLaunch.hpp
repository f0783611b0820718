#pragma once

// The process runner behind ShellExecutor: one launch, its state machine, the child's exit and the
// termination of its process tree. Internal to the kit.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "KitShell/ShellError.hpp"
#include "KitShell/ShellOptions.hpp"
#include "KitShell/ShellResult.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Process/ProcessDescriptor.hpp"

namespace kivo::kit_shell::detail {

// What one launch hands back to the run that awaited it.
struct ProcessResult {
  std::int32_t exitCode = 0;
  bool wasCancelled = false;
  bool timedOut = false;
  std::optional<BackgroundShellHandle> backgroundHandle;
};

using ChunkHandler = std::function<void(platform::foundation::ByteView)>;
using ProcessCompletion = std::function<void(std::variant<ProcessResult, ShellError>)>;

// A launched child. Signals go through a process descriptor while there is one, so a signal sent
// after the child was reaped can never reach a process that has since taken over its id.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid), descriptor_(platform::process::ProcessDescriptor::open(pid)) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const noexcept { return pid_; }
  // The process descriptor, or -1 when the system gave none.
  int pidfd() const noexcept { return descriptor_.fd(); }
  bool isRunning() const noexcept { return !exited_.load(std::memory_order_acquire); }
  void markExited() noexcept { exited_.store(true, std::memory_order_release); }
  void signal(int number) const noexcept;

 private:
  pid_t pid_;
  platform::process::ProcessDescriptor descriptor_;
  std::atomic<bool> exited_{false};
};

// SIGTERM to the group (when the options end the tree and the group id is above 1) and to the
// child, then SIGKILL to both after the grace period, whether or not the child has ended by then.
void terminateProcessTree(const std::shared_ptr<ChildProcess>& process, std::optional<pid_t> group,
                          const ShellOptions& options);

// The exit code of a handed-off child, for any number of waiters. The first code stays.
class BackgroundExitSignal {
 public:
  void signal(std::int32_t exitCode);
  // Suspends until the code is signalled (not at all once it is); keeps the signal alive meanwhile.
  static platform::async::Task<std::int32_t> wait(std::shared_ptr<BackgroundExitSignal> self);

 private:
  struct Waiter {
    platform::async::Continuation<std::int32_t> continuation;
    platform::async::ExecutorPtr executor;
  };
  std::mutex lock_;
  std::optional<std::int32_t> exitCode_;
  std::vector<Waiter> waiters_;
};

// One launch. Every field is read and written under `lock_`, which is never held while another
// lock is taken, a handler or the completion is called, or a signal is sent.
class ProcessExecutionState : public std::enable_shared_from_this<ProcessExecutionState> {
 public:
  ProcessExecutionState(ProcessCompletion completion, bool allowsBackgroundHandoff, ShellOptions options);

  // Whether the launch may still go ahead (no cancellation and no end so far).
  bool mayLaunch();
  void attach(std::shared_ptr<ChildProcess> process, std::optional<pid_t> group);
  // Arms the time-out of the options, if any; called once the child runs.
  void armTimeout();
  // After the launch: a cancellation that came meanwhile now reaches the child, or the child is
  // handed off at once when the options ask for it and the form allows it.
  void afterLaunch();

  void handleTimeout();
  void cancel();
  std::optional<BackgroundShellHandle> handOff();
  void finish(std::int32_t exitCode);
  void fail(ShellError error);

 private:
  std::mutex lock_;
  ProcessCompletion completion_;  // present until used
  std::shared_ptr<ChildProcess> process_;
  std::optional<pid_t> processGroupID_;
  std::shared_ptr<platform::async::TimerToken> timeoutItem_;
  bool wasCancelled_ = false;
  bool timedOut_ = false;
  bool finished_ = false;
  bool backgrounded_ = false;
  std::shared_ptr<BackgroundExitSignal> exitSignal_;
  const bool allowsBackgroundHandoff_;
  const ShellOptions options_;
};

// Where the run's cancellation handler finds the state, even when it arrives before the state exists.
struct ProcessExecutionStateStore {
  std::mutex lock;
  std::shared_ptr<ProcessExecutionState> state;

  std::shared_ptr<ProcessExecutionState> current() {
    std::lock_guard guard(lock);
    return state;
  }
};

// Starts the launch of `executable` on a thread of its own, which then reads both output streams
// and collects the exit. The state reports the end through its completion.
void startProcess(const std::shared_ptr<ProcessExecutionState>& state, std::string executable,
                  std::vector<std::string> arguments, const ShellOptions& options, ChunkHandler onStdout,
                  ChunkHandler onStderr);

}  // namespace kivo::kit_shell::detail

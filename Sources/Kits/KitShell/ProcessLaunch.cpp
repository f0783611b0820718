/*
 * Launches one child with posix_spawn, reads its two output pipes on a detached thread, reaps it
 * and reports the end once through the state's completion. startProcess runs the launch on the
 * caller's thread, then hands the child and both pipes to watch, whose last act is finish.
 * Time-outs, cancellations and hand-offs arrive from other threads and meet that path in
 * ProcessExecutionState: whichever takes the completion out under the lock delivers the result.
 * After a hand-off the same watcher keeps reading, and its exit code goes to BackgroundExitSignal
 * instead.
 */
#include "KitShell/ProcessLaunch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Process/CleanSpawn.hpp"

// Declared outside the namespaces so that it names the C library's variable; inside them it would
// be a different one.
extern char** environ;

namespace kivo::kit_shell::detail {
namespace {

namespace async = platform::async;

// The most one read takes. A pipe filled to the capacity below is emptied in four reads: 1,048,576
// / 262,144 = 4.
constexpr std::size_t readChunkBytes = 256 * 1024;
constexpr int pipeCapacityBytes = 1024 * 1024;

// Time-outs and kill escalations run here, at their due time on the real clock.
async::SerialExecutor& timers() {
  // Built at first use and shared by all runs, so a job posted here should be short.
  static const async::SerialExecutorPtr executor =
      async::SerialExecutor::make("kit-shell.timers", async::WorkPriority::userInitiated);
  return *executor;
}

// A negative delay becomes 0, due at once. The upper bound of 1e9 seconds keeps the conversion to
// an integer duration in range: even in nanoseconds it is 1e18, below the 64-bit limit of about
// 9.2e18.
std::shared_ptr<async::TimerToken> scheduleAfter(double seconds, std::function<void()> job) {
  const auto delay = std::chrono::duration<double>(std::clamp(seconds, 0.0, 1e9));
  return timers().postAfter(std::chrono::duration_cast<async::Duration>(delay), std::move(job));
}

std::string errnoText(int number) { return std::system_category().message(number); }

// Folds a waitpid status into one number: exit(3) gives 3 and death by SIGKILL gives 9, so a
// signal number and an equal exit code look the same to the caller.
std::int32_t terminationStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return status;
}

// Owns both ends of one pipe. It cannot be copied, because two owners would close the same
// descriptor numbers.
class Pipe {
 public:
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  // For a fresh object: it stores the new ends without closing any it held before. On false, errno
  // still tells why and both ends stay -1.
  bool open() {
    int ends[2];
    // O_CLOEXEC is set in the same call, so a child that another thread spawns at this moment
    // cannot inherit the ends and hold the stream open.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read_ = ends[0];
    write_ = ends[1];
    (void)::fcntl(read_, F_SETPIPE_SZ, pipeCapacityBytes);  // fewer wake-ups; the default stays on refusal
    return true;
  }
  int readEnd() const { return read_; }
  int writeEnd() const { return write_; }
  void closeRead() {
    if (read_ >= 0) ::close(read_);
    // Forgetting the number makes a second close do nothing; otherwise it could hit a descriptor
    // the system has since given to someone else.
    read_ = -1;
  }
  void closeWrite() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// One output stream of the child as the watcher reads it.
struct Stream {
  // Both pointers are borrowed; watch keeps the pipe and the handler alive for as long as the
  // stream is used.
  Pipe* pipe;
  const ChunkHandler* handler;
  bool open = true;  // until the end of the stream or a read error

  // Reads what is there once; false when the stream has ended.
  bool readOnce(std::vector<char>& buffer) {
    for (;;) {
      // The pipe is in blocking mode, so this is called after poll has reported the descriptor;
      // without that the watcher could hang here and miss the exit.
      const ssize_t count = ::read(pipe->readEnd(), buffer.data(), buffer.size());
      if (count > 0) {
        (*handler)(platform::foundation::asBytes(std::string_view(buffer.data(), static_cast<std::size_t>(count))));
        return true;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) return true;
      // Either a count of 0, meaning that no write end is left open, or a real read error. Both
      // end the stream for good.
      open = false;
      return false;
    }
  }

  // What is left after the exit, for at most `limit` seconds: a grandchild that keeps the pipe
  // open cannot hold the run back longer.
  void drain(std::vector<char>& buffer, double limit) {
    if (!open || pipe->readEnd() < 0) return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::clamp(limit, 0.0, 1e9)));
    for (;;) {
      const auto remaining = deadline - std::chrono::steady_clock::now();
      // The deadline is checked before each read, so a grandchild that keeps writing cannot
      // stretch the drain by always having data ready.
      if (remaining <= std::chrono::steady_clock::duration::zero()) return;
      const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count();
      pollfd descriptor{pipe->readEnd(), POLLIN | POLLERR | POLLHUP, 0};
      const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(milliseconds, INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      // Nothing came in time, or poll reported an error without data. A bare POLLHUP goes on to
      // the read, which then finds the end of the stream.
      if (ready < 1 || (descriptor.revents & (POLLIN | POLLHUP)) == 0) return;
      if (!readOnce(buffer) || !open) return;
    }
  }
};

// Reads both streams until the child exits, reaps it, drains the streams and reports the exit.
void watch(const std::shared_ptr<ProcessExecutionState>& state, const std::shared_ptr<ChildProcess>& child,
           const std::shared_ptr<Pipe>& outPipe, const std::shared_ptr<Pipe>& errPipe, const ChunkHandler& onStdout,
           const ChunkHandler& onStderr, double drainLimit) {
  Pipe& out = *outPipe;
  Pipe& err = *errPipe;
  std::vector<char> buffer(readChunkBytes);
  Stream streams[2] = {{&out, &onStdout}, {&err, &onStderr}};
  int status = 0;
  bool reaped = false;
  // Ends on the child's exit, not on the end of its output: a child may close its streams and run
  // on, or leave them open in a grandchild.
  while (!reaped) {
    pollfd descriptors[3];
    Stream* polled[2];
    nfds_t count = 0;
    for (auto& stream : streams) {
      // A finished stream is left out, since its hang-up would make every poll return at once and
      // spin the loop.
      if (!stream.open) continue;
      polled[count] = &stream;
      descriptors[count++] = {stream.pipe->readEnd(), POLLIN, 0};
    }
    // The pipes come first and the process descriptor last, so indexes below this count match
    // `polled` and the exit is found at count - 1.
    const nfds_t pipes = count;
    if (child->pidfd() >= 0) descriptors[count++] = {child->pidfd(), POLLIN, 0};
    // Without a process descriptor the exit is looked for between reads.
    const int wait = child->pidfd() >= 0 ? -1 : 20;
    const int ready = ::poll(descriptors, count, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      for (nfds_t i = 0; i < pipes; ++i) {
        // One read per ready stream and pass, so a busy stream cannot starve the other or delay
        // noticing the exit.
        if (descriptors[i].revents != 0) polled[i]->readOnce(buffer);
      }
    }
    // A process descriptor becomes readable when the child ends, and the child is reaped just
    // below. In the other case the non-blocking waitpid reaps it right here, so no second wait may
    // follow.
    const bool exited = child->pidfd() >= 0 ? (ready > 0 && descriptors[count - 1].revents != 0)
                                            : ::waitpid(child->pid(), &status, WNOHANG) == child->pid();
    if (exited) {
      if (child->pidfd() >= 0) {
        while (::waitpid(child->pid(), &status, 0) < 0 && errno == EINTR) {
        }
      }
      reaped = true;
    }
  }
  // Reached when poll itself failed: the streams are no longer read, but the child must still be
  // collected.
  if (!reaped) {
    while (::waitpid(child->pid(), &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Set before the drain, which may take a while, so that a cancellation meanwhile does not signal
  // a process id that was already given back.
  child->markExited();
  // The streams are drained one after the other, each with the full limit: a limit of 2 seconds
  // can hold the report back for up to 4.
  streams[0].drain(buffer, drainLimit);
  streams[1].drain(buffer, drainLimit);
  out.closeRead();
  err.closeRead();
  // Comes last, so all output has reached the handlers before a completion that is still waiting
  // runs; runCommon and whichBlocking read their buffers on that promise.
  state->finish(terminationStatus(status));
}

// The server's environment with the options' variables written over it.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    const std::string name(text.substr(0, equals));
    if (!overrides.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

struct Launched {
  std::shared_ptr<ChildProcess> child;
  std::shared_ptr<Pipe> out = std::make_shared<Pipe>();
  std::shared_ptr<Pipe> err = std::make_shared<Pipe>();
};

// Starts the child; absent when the run ended instead (cancelled before, or the launch failed).
std::optional<Launched> launch(const std::shared_ptr<ProcessExecutionState>& state, std::string executable,
                               std::vector<std::string> arguments, const ShellOptions& options) {
  // A cancellation that came first means that no child is started. The completion still has to
  // run, or the awaiting coroutine would never resume.
  if (!state->mayLaunch()) {
    state->finish(-15);
    return std::nullopt;
  }
  Launched launched;
  Pipe& out = *launched.out;
  Pipe& err = *launched.err;
  if (!out.open() || !err.open()) {
    state->fail(ShellError::launchFailed(executable, errnoText(errno)));
    return std::nullopt;
  }

  platform::process::CleanSpawn spawn;
  // The child reads nothing of ours: standard input is /dev/null, and nothing beyond the two pipes
  // is passed on.
  posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicates on 1 and 2 do not carry the close-on-exec flag, so they survive into the
  // program while the original pipe ends close.
  posix_spawn_file_actions_adddup2(spawn.actions(), out.writeEnd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(spawn.actions(), err.writeEnd(), STDERR_FILENO);
  if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(spawn.actions(), options.workingDirectory->c_str());
  short flags = 0;
  if (options.terminatesProcessTree) {
    // The group exists before the child runs a single instruction, so no early grandchild escapes it.
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, which is why `group` is set to
    // `pid` below.
    posix_spawnattr_setpgroup(spawn.attributes(), 0);
  }

  // The arrays point into `executable`, `arguments` and `environment`, so those strings must stay
  // unchanged until spawn returns. Both arrays end with a null pointer, as exec requires.
  std::vector<char*> argv;
  argv.push_back(executable.data());
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = childEnvironment(options.environment);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int failure = spawn.spawn(pid, executable.c_str(), argv.data(), envp.data(), flags);
  // Closed on success and failure alike. While this process held a write end, the streams could
  // never reach their end.
  out.closeWrite();
  err.closeWrite();
  if (failure != 0) {
    state->fail(ShellError::launchFailed(executable, errnoText(failure)));
    return std::nullopt;
  }
  launched.child = std::make_shared<ChildProcess>(pid);
  std::optional<pid_t> group;
  if (options.terminatesProcessTree && pid >= 1) group = pid;
  // The order matters: the time-out and a pending cancellation both need the attached process, or
  // they would have nothing to signal.
  state->attach(launched.child, group);
  state->armTimeout();
  state->afterLaunch();
  return launched;
}

}  // namespace

void ChildProcess::signal(int number) const noexcept {
  if (descriptor_.valid()) {
    (void)descriptor_.sendSignal(number);
    return;
  }
  // Without a descriptor the pid is used while the child is not marked as exited. The check for a
  // positive pid matters because kill treats 0 and negative numbers as groups.
  if (isRunning() && pid_ > 0) (void)::kill(pid_, number);
}

void terminateProcessTree(const std::shared_ptr<ChildProcess>& process, std::optional<pid_t> group,
                          const ShellOptions& options) {
  // Negating a group id of 1 would give -1, which kill takes as every process this one may signal.
  const bool tree = options.terminatesProcessTree && group && *group > 1;
  if (tree) (void)::kill(-*group, SIGTERM);
  if (process->isRunning()) process->signal(SIGTERM);
  // Holds the child by shared pointer, so it outlives the run until the grace period has passed.
  auto escalate = [process, group, tree] {
    if (tree) (void)::kill(-*group, SIGKILL);
    if (process->isRunning() && process->pid() > 0) process->signal(SIGKILL);
  };
  scheduleAfter(options.terminationGracePeriod, std::move(escalate));
}

// Signalling 0 and later 9 leaves the code at 0. Waiters are moved out under the lock and resumed
// after it, because a resumed coroutine may call wait again and would block on the same mutex.
void BackgroundExitSignal::signal(std::int32_t exitCode) {
  std::vector<Waiter> waiters;
  std::int32_t code;
  {
    std::lock_guard guard(lock_);
    if (!exitCode_) exitCode_ = exitCode;
    code = *exitCode_;
    waiters.swap(waiters_);
  }
  for (auto& waiter : waiters) {
    waiter.continuation.resume(code);
    waiter.executor->endExternalWork();
  }
}

async::Task<std::int32_t> BackgroundExitSignal::wait(std::shared_ptr<BackgroundExitSignal> self) {
  auto executor = async::currentExecutor();
  auto body = [&self, executor](async::Continuation<std::int32_t> continuation) {
    std::optional<std::int32_t> code;
    {
      // The check and the enrolment share one lock, so an exit between them cannot be missed:
      // signal either finds the waiter or has already stored the code.
      std::lock_guard guard(self->lock_);
      code = self->exitCode_;
      if (!code) {
        // Counted as outside work so that a test's manual executor waits for the exit.
        executor->beginExternalWork();
        self->waiters_.push_back(Waiter{continuation, executor});
      }
    }
    if (code) continuation.resume(*code);
  };
  auto awaiter = async::withContinuation<std::int32_t>(std::move(body));
  co_return co_await awaiter;
}

ProcessExecutionState::ProcessExecutionState(ProcessCompletion completion, bool allowsBackgroundHandoff,
                                             ShellOptions options)
    : completion_(std::move(completion)),
      allowsBackgroundHandoff_(allowsBackgroundHandoff),
      options_(std::move(options)) {}

bool ProcessExecutionState::mayLaunch() {
  std::lock_guard guard(lock_);
  return !wasCancelled_ && !finished_;
}

void ProcessExecutionState::attach(std::shared_ptr<ChildProcess> process, std::optional<pid_t> group) {
  std::lock_guard guard(lock_);
  process_ = std::move(process);
  processGroupID_ = group;
}

void ProcessExecutionState::armTimeout() {
  if (!options_.timeout) return;
  // Weak, so a long time-out does not keep a finished run's state alive.
  std::weak_ptr<ProcessExecutionState> weak = weak_from_this();
  auto fire = [weak] {
    if (auto state = weak.lock()) state->handleTimeout();
  };
  auto item = scheduleAfter(*options_.timeout, std::move(fire));
  bool ended;
  {
    // A very short time-out can fire and hand the child off before the token is stored here; then
    // the token is cancelled rather than kept.
    std::lock_guard guard(lock_);
    ended = finished_;
    if (!ended) timeoutItem_ = item;
  }
  if (ended) item->cancel();
}

void ProcessExecutionState::afterLaunch() {
  bool cancelled;
  {
    std::lock_guard guard(lock_);
    cancelled = wasCancelled_;
  }
  // cancel may have run before the child was attached, when it could set nothing but the flag.
  // Calling it again now finds the process.
  if (cancelled) {
    cancel();
  } else if (options_.handsOffImmediately && allowsBackgroundHandoff_) {
    if (!handOff()) finish(-15);
  }
}

void ProcessExecutionState::handleTimeout() {
  // When a hand-off is allowed, the time-out ends the waiting but not the child, which runs on in
  // the background.
  if (allowsBackgroundHandoff_) {
    (void)handOff();
    return;
  }
  std::shared_ptr<ChildProcess> process;
  std::optional<pid_t> group;
  {
    std::lock_guard guard(lock_);
    if (finished_) return;
    // Both flags are set and the child is told to end, but the completion waits for finish, so the
    // output up to the exit is still collected.
    timedOut_ = true;
    wasCancelled_ = true;
    process = process_;
    group = processGroupID_;
  }
  if (process) terminateProcessTree(process, group, options_);
}

void ProcessExecutionState::cancel() {
  std::shared_ptr<ChildProcess> process;
  std::optional<pid_t> group;
  {
    std::lock_guard guard(lock_);
    // A handed-off child no longer belongs to the run, so cancelling the run leaves it alone; its
    // handle can still end it.
    if (finished_ || backgrounded_) return;
    wasCancelled_ = true;
    process = process_;
    group = processGroupID_;
  }
  // A group is signalled even after the child itself has ended, since its grandchildren may live
  // on and hold the pipes open.
  if (process && (process->isRunning() || group)) terminateProcessTree(process, group, options_);
}

std::optional<BackgroundShellHandle> ProcessExecutionState::handOff() {
  ProcessCompletion completion;
  std::shared_ptr<ChildProcess> process;
  std::optional<pid_t> group;
  std::shared_ptr<BackgroundExitSignal> signal;
  std::shared_ptr<async::TimerToken> timeout;
  {
    std::lock_guard guard(lock_);
    // Needs an attached child and a run that has not been reported; otherwise nothing changes and
    // no handle is made.
    if (finished_ || backgrounded_ || !process_) return std::nullopt;
    backgrounded_ = true;
    timedOut_ = true;
    wasCancelled_ = false;
    timeout = std::exchange(timeoutItem_, nullptr);
    // Taking the completion out under the lock is what makes it run at most once, whichever of
    // finish, fail and this method comes first.
    completion = std::exchange(completion_, nullptr);
    finished_ = true;
    exitSignal_ = std::make_shared<BackgroundExitSignal>();
    signal = exitSignal_;
    process = process_;
    group = processGroupID_;
  }
  if (timeout) timeout->cancel();
  const ShellOptions options = options_;
  BackgroundShellHandle handle{
      process->pid(),
      group,
      std::chrono::system_clock::now(),
      [process, group, options] { terminateProcessTree(process, group, options); },
      [signal]() -> async::Task<std::int32_t> { return BackgroundExitSignal::wait(signal); },
  };
  // The -1 fills the exit code while the child still runs; the real code comes later through the
  // handle's wait.
  if (completion) completion(ProcessResult{-1, false, true, handle});
  return handle;
}

void ProcessExecutionState::finish(std::int32_t exitCode) {
  ProcessCompletion completion;
  std::shared_ptr<BackgroundExitSignal> signal;
  std::shared_ptr<async::TimerToken> timeout;
  ProcessResult result;
  {
    std::lock_guard guard(lock_);
    timeout = std::exchange(timeoutItem_, nullptr);
    // After a hand-off the completion is already used, so the exit code goes to the background
    // waiters.
    if (backgrounded_) {
      signal = exitSignal_;
    } else {
      completion = std::exchange(completion_, nullptr);
      finished_ = true;
      result = ProcessResult{exitCode, wasCancelled_, timedOut_, std::nullopt};
    }
  }
  if (timeout) timeout->cancel();
  if (signal) signal->signal(exitCode);
  if (completion) completion(std::move(result));
}

// Ends the run with an error in place of a result; a run already reported has no completion left
// and gets no second report.
void ProcessExecutionState::fail(ShellError error) {
  ProcessCompletion completion;
  std::shared_ptr<async::TimerToken> timeout;
  {
    std::lock_guard guard(lock_);
    timeout = std::exchange(timeoutItem_, nullptr);
    completion = std::exchange(completion_, nullptr);
    finished_ = true;
  }
  if (timeout) timeout->cancel();
  if (completion) completion(std::move(error));
}

void startProcess(const std::shared_ptr<ProcessExecutionState>& state, std::string executable,
                  std::vector<std::string> arguments, const ShellOptions& options, ChunkHandler onStdout,
                  ChunkHandler onStderr) {
  // The launch itself is quick (the system's spawn returns once the child runs the program); the
  // watching thread then starts while the child is already at work.
  auto launched = launch(state, executable, std::move(arguments), options);
  if (!launched) return;
  try {
    std::thread(watch, state, launched->child, launched->out, launched->err, std::move(onStdout), std::move(onStderr),
                options.outputDrainTimeout)
        .detach();
  } catch (const std::system_error& failure) {
    // Nothing could collect the child: it is ended and reaped here, and the run fails.
    if (launched->child) {
      launched->child->signal(SIGKILL);
      int status = 0;
      while (::waitpid(launched->child->pid(), &status, 0) < 0 && errno == EINTR) {
      }
      launched->child->markExited();
    }
    state->fail(ShellError::launchFailed(executable, failure.code().message()));
  }
}

}  // namespace kivo::kit_shell::detail

#include "KitShell/PipedProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Process/CleanSpawn.hpp"
#include "Platform/Process/ProcessDescriptor.hpp"

extern char** environ;

namespace kivo::kit_shell {

namespace {

void closeDescriptor(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::int32_t statusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return status;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!overrides.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

struct PipedProcess::State {
  pid_t pid = -1;
  platform::process::ProcessDescriptor process;
  int input = -1;   // our end of the child's standard input
  int output = -1;  // our end of the child's standard output
  int error = -1;   // our end of the child's standard error; read by the thread while it watches
  int wake = -1;    // eventfd that tells the thread to let go of `error`
  std::atomic<bool> running{true};
  std::atomic<std::int32_t> status{0};

  std::mutex mutex;
  std::condition_variable changed;
  bool releaseError = false;  // asked by closePipes
  bool errorDropped = false;  // the thread no longer reads `error`
  bool pipesClosed = false;

  std::function<void(platform::foundation::ByteView)> onStandardError;
  std::function<void(std::int32_t)> onExit;

  ~State() {
    closeDescriptor(input);
    closeDescriptor(output);
    closeDescriptor(error);
    closeDescriptor(wake);
  }

  // True (once asked) after noting that the thread no longer reads standard error.
  bool dropErrorWhenAsked() {
    std::lock_guard lock(mutex);
    if (releaseError && !errorDropped) {
      errorDropped = true;
      changed.notify_all();
    }
    return releaseError;
  }

  // One read of standard error; false at its end.
  bool readError(char* buffer, std::size_t size) {
    const ssize_t read = ::read(error, buffer, size);
    if (read > 0) {
      if (onStandardError) {
        onStandardError(platform::foundation::asBytes(std::string_view(buffer, static_cast<std::size_t>(read))));
      }
      return true;
    }
    return read < 0 && (errno == EINTR || errno == EAGAIN);
  }

  // Reads standard error until its end or until asked to stop, and reaps the child.
  void watch() {
    char buffer[16384];
    bool errorOpen = true;
    for (;;) {
      if (errorOpen && dropErrorWhenAsked()) errorOpen = false;
      pollfd descriptors[3];
      nfds_t count = 0;
      descriptors[count++] = {wake, POLLIN, 0};
      if (process.valid()) descriptors[count++] = {process.fd(), POLLIN, 0};
      if (errorOpen) descriptors[count++] = {error, POLLIN, 0};
      const int ready = ::poll(descriptors, count, process.valid() ? -1 : 50);
      if (ready < 0 && errno != EINTR) break;
      if (descriptors[0].revents != 0) {
        std::uint64_t counter = 0;
        (void)::read(wake, &counter, sizeof counter);
        continue;
      }
      if (errorOpen && descriptors[count - 1].revents != 0) {
        errorOpen = readError(buffer, sizeof buffer);
        if (errorOpen && (descriptors[count - 1].revents & POLLIN) != 0) continue;  // drain before reaping
      }
      int raw = 0;
      const pid_t done = ::waitpid(pid, &raw, WNOHANG);
      if (done == pid) {
        // What the child left in the pipe still belongs to its output.
        while (errorOpen && !dropErrorWhenAsked()) {
          pollfd pending{error, POLLIN, 0};
          if (::poll(&pending, 1, 0) != 1 || !readError(buffer, sizeof buffer)) break;
        }
        status.store(statusOf(raw));
        {
          std::lock_guard lock(mutex);
          running.store(false);
          changed.notify_all();
        }
        if (onExit) onExit(status.load());
        break;
      }
      if (done < 0 && errno == ECHILD) break;
    }
    std::lock_guard lock(mutex);
    errorDropped = true;
    changed.notify_all();
  }
};

std::shared_ptr<PipedProcess> PipedProcess::start(Launch launch) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto fail = [&](int number) {
    for (int* ends : {in, out, err}) {
      closeDescriptor(ends[0]);
      closeDescriptor(ends[1]);
    }
    throw std::system_error(number, std::system_category());
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail(errno);

  // Nothing of this process beyond the three pipes reaches the server.
  platform::process::CleanSpawn spawn;
  posix_spawn_file_actions_adddup2(spawn.actions(), in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(spawn.actions(), out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(spawn.actions(), err[1], STDERR_FILENO);
  posix_spawnattr_setpgroup(spawn.attributes(), 0);

  std::vector<std::string> arguments;
  arguments.push_back(launch.executable);
  for (auto& argument : launch.arguments) arguments.push_back(std::move(argument));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  if (!launch.environmentOverrides.empty()) environment = environmentWith(launch.environmentOverrides);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int failure = spawn.spawn(pid, launch.executable.c_str(), argv.data(),
                                  launch.environmentOverrides.empty() ? environ : envp.data(), POSIX_SPAWN_SETPGROUP);
  closeDescriptor(in[0]);
  closeDescriptor(out[1]);
  closeDescriptor(err[1]);
  if (failure != 0) fail(failure);

  auto state = std::make_shared<State>();
  state->pid = pid;
  state->process = platform::process::ProcessDescriptor::open(pid);
  state->input = in[1];
  state->output = out[0];
  state->error = err[0];
  state->wake = ::eventfd(0, EFD_CLOEXEC);
  state->onStandardError = std::move(launch.onStandardError);
  state->onExit = std::move(launch.onExit);
  std::thread([state] { state->watch(); }).detach();
  return std::shared_ptr<PipedProcess>(new PipedProcess(std::move(state)));
}

PipedProcess::~PipedProcess() = default;

pid_t PipedProcess::pid() const noexcept { return state_->pid; }
int PipedProcess::standardInput() const noexcept { return state_->input; }
int PipedProcess::standardOutput() const noexcept { return state_->output; }
bool PipedProcess::isRunning() const noexcept { return state_->running.load(); }

std::optional<std::int32_t> PipedProcess::terminationStatus() const noexcept {
  if (state_->running.load()) return std::nullopt;
  return state_->status.load();
}

bool PipedProcess::waitForExit(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return !state_->running.load(); });
}

void PipedProcess::terminate() const noexcept {
  // An id of 0 or below would name a group of this process's, or every process.
  if (!state_->running.load() || state_->pid <= 0) return;
  // The group reaches what a launcher such as npx started; while the child is not yet reaped its
  // id (and so its group's) cannot have been taken over.
  ::kill(-state_->pid, SIGTERM);
  ::kill(state_->pid, SIGTERM);
}

void PipedProcess::closePipes() noexcept {
  {
    std::unique_lock lock(state_->mutex);
    if (state_->pipesClosed) return;
    state_->pipesClosed = true;
    state_->releaseError = true;
    state_->changed.notify_all();
  }
  const std::uint64_t one = 1;
  if (state_->wake >= 0) (void)::write(state_->wake, &one, sizeof one);
  {
    // The thread goes on waiting for the child, but reads standard error no more.
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->errorDropped; });
    closeDescriptor(state_->error);
  }
  closeDescriptor(state_->input);
  closeDescriptor(state_->output);
}

}  // namespace kivo::kit_shell

#include "ACPClientProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "Support/TestEnvironment.hpp"

extern char** environ;

namespace kivo::test {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::map<std::string, std::string> serverHomeEnvironment(const std::filesystem::path& root) {
  std::map<std::string, std::string> environment;
  for (const char* sub : {"home", "data", "cache", "config", "tmp"}) std::filesystem::create_directories(root / sub);
  writeLoopbackProviderHosts(root / "config");
  environment["HOME"] = (root / "home").string();
  environment["XDG_DATA_HOME"] = (root / "data").string();
  environment["XDG_CACHE_HOME"] = (root / "cache").string();
  environment["XDG_CONFIG_HOME"] = (root / "config").string();
  environment["TMPDIR"] = (root / "tmp").string();
  return environment;
}

std::filesystem::path conversationStoreDirectory(const std::filesystem::path& dataHome) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dataHome / "com.vorlane.Kivo", error)) {
    if (entry.path().filename().string().starts_with("db_production_v")) {
      return entry.path() / "com.vorlane.kivo.plugin.conversation-store";
    }
  }
  return {};
}

std::vector<std::string> ACPClientProcess::channelNames() const {
  std::vector<std::string> names;
  for (const int fd : {input_, output_}) {
    std::error_code error;
    names.push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string());
  }
  return names;
}

ACPClientProcess::ACPClientProcess(const std::map<std::string, std::string>& environment)
    : ACPClientProcess(kivoACPExecutable(), {}, environment) {}

ACPClientProcess::ACPClientProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : environment) merged[key] = value;
  std::vector<std::string> pairs;
  for (const auto& [key, value] : merged) pairs.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int rc = ::posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn");
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  ::fcntl(error_, F_SETFL, ::fcntl(error_, F_GETFL) | O_NONBLOCK);
}

ACPClientProcess::~ACPClientProcess() {
  if (pid_ > 0) {
    kivo::test::signalProcess(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (const int fd : {input_, output_, error_}) {
    if (fd >= 0) ::close(fd);
  }
}

void ACPClientProcess::send(const std::string& line) { write(line + "\n"); }

void ACPClientProcess::write(std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = ::write(input_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "write to the server");
    written += static_cast<std::size_t>(n);
  }
}

void ACPClientProcess::drainError() {
  char chunk[4096];
  for (;;) {
    const auto n = ::read(error_, chunk, sizeof chunk);
    if (n <= 0) return;
    standardError_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ACPClientProcess::readLine(std::chrono::seconds guard) {
  const auto deadline = Clock::now() + guard;
  for (;;) {
    if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, remainingMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    if (fds[1].revents != 0) drainError();
    if (fds[0].revents != 0) {
      char chunk[4096];
      const auto n = ::read(output_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

void ACPClientProcess::closeInput() {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
}

void ACPClientProcess::sendSignal(int signalNumber) {
  kivo::test::signalProcess(pid_, signalNumber);
}

bool ACPClientProcess::waitForStandardError(const std::string& text, std::chrono::seconds guard) {
  const auto deadline = Clock::now() + guard;
  bool outputOpen = true;
  while (standardError_.find(text) == std::string::npos) {
    pollfd fds[2] = {{outputOpen ? output_ : -1, POLLIN, 0}, {error_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, remainingMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (fds[1].revents != 0) {
      const auto before = standardError_.size();
      drainError();
      if (standardError_.size() == before && (fds[1].revents & POLLHUP) != 0) return false;
    }
    if (fds[0].revents != 0) {
      char chunk[4096];
      const auto n = ::read(output_, chunk, sizeof chunk);
      if (n > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0) {
        outputOpen = false;
      }
    }
  }
  return true;
}

int ACPClientProcess::closeInputAndWait(std::chrono::seconds guard) {
  closeInput();
  return wait(guard);
}

int ACPClientProcess::wait(std::chrono::seconds guard) {
  const auto deadline = Clock::now() + guard;
  int status = 0;
  for (;;) {
    // Keep both pipes empty so that the server never blocks on a full one.
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    (void)::poll(fds, 2, 50);
    if (fds[1].revents != 0) drainError();
    if (fds[0].revents & POLLIN) {
      char chunk[4096];
      const auto n = ::read(output_, chunk, sizeof chunk);
      if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() > deadline) {
      kivo::test::signalProcess(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
  }
  pid_ = -1;
  ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
  for (;;) {
    char chunk[4096];
    const auto n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  drainError();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace kivo::test

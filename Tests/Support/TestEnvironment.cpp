#include "Support/TestEnvironment.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace kivo::test {
namespace {

std::filesystem::path& homeStorage() {
  static std::filesystem::path home;
  return home;
}

void setEnv(const char* key, const std::filesystem::path& value) { ::setenv(key, value.c_str(), 1); }

}  // namespace

void installIsolatedHome() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kivo-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp for the test home");
  }
  std::filesystem::path home(buffer.data());
  homeStorage() = home;
  for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "tmp"}) {
    std::filesystem::create_directories(home / sub);
    ::chmod((home / sub).c_str(), 0700);
  }
  setEnv("HOME", home / "home");
  setEnv("XDG_DATA_HOME", home / "data");
  setEnv("XDG_CONFIG_HOME", home / "config");
  setEnv("XDG_CACHE_HOME", home / "cache");
  setEnv("XDG_STATE_HOME", home / "state");
  setEnv("XDG_RUNTIME_DIR", home / "runtime");
  setEnv("TMPDIR", home / "tmp");
  ::setenv("KIVO_TEST_RUN", "1", 1);
  writeLoopbackProviderHosts(home / "config");
  // The Node.js that scripts/setup installed when the system's is too old for the test peers comes
  // first, for the oracles and for every server a test starts as `node`.
  if (std::filesystem::is_directory(KIVO_TEST_NODE_DIRECTORY)) {
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (std::string(KIVO_TEST_NODE_DIRECTORY) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
}

std::filesystem::path nodeExecutable() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::filesystem::path candidate = std::filesystem::path(folder) / "node";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
  }
  return "/usr/bin/node";
}

void writeLoopbackProviderHosts(const std::filesystem::path& configHome) {
  const auto directory = configHome / "com.vorlane.Kivo";
  std::filesystem::create_directories(directory);
  // Port 9 (discard) is closed on loopback: each attempt is refused at once.
  std::ofstream(directory / "provider-hosts.json") << R"({"goatplan": "http://127.0.0.1:9"})";
}

void removeIsolatedHome() {
  if (std::getenv("KIVO_KEEP_TEST_HOME") != nullptr) return;
  std::error_code ignored;
  if (!homeStorage().empty()) std::filesystem::remove_all(homeStorage(), ignored);
}

const std::filesystem::path& isolatedHome() { return homeStorage(); }

std::filesystem::path makeTempDirectory(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  auto dir = homeStorage() / "scratch" / (prefix + "-" + std::to_string(counter.fetch_add(1)));
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path kivoACPExecutable() { return KIVO_ACP_EXECUTABLE; }

namespace {

void drainInto(int fd, std::string& out, bool& open) {
  char chunk[65536];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n > 0) {
    out.append(chunk, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

}  // namespace

void expectEachChildExitsWhileThisRuns(int children, const std::function<void()>& work) {
  for (int child = 0; child < children; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::thread(work).detach();
      ::usleep(2000 + 500 * child);
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << " status " << status;
  }
}

bool signalProcess(pid_t pid, int number) {
  if (pid <= 0) {
    errno = EINVAL;
    return false;
  }
  return ::kill(pid, number) == 0;
}

ProcessResult runProcess(const std::filesystem::path& program, const ProcessOptions& options) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::map<std::string, std::string> env;
  if (options.inheritEnvironment) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& [k, v] : options.environment) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + program.string());
  }

  ::signal(SIGPIPE, SIG_IGN);
  ProcessResult result;
  size_t written = 0;
  bool inOpen = true, outOpen = true, errOpen = true;
  if (options.standardInput.empty()) {
    ::close(in[1]);
    inOpen = false;
  } else {
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool killed = false;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int count = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) {
      outIndex = count;
      fds[count++] = {out[0], POLLIN, 0};
    }
    if (errOpen) {
      errIndex = count;
      fds[count++] = {err[0], POLLIN, 0};
    }
    if (inOpen) {
      inIndex = count;
      fds[count++] = {in[1], POLLOUT, 0};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (!killed) {
        signalProcess(pid, SIGKILL);
        killed = true;
      }
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      continue;
    }
    int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (outIndex >= 0 && fds[outIndex].revents) drainInto(out[0], result.standardOutput, outOpen);
    if (errIndex >= 0 && fds[errIndex].revents) drainInto(err[0], result.standardError, errOpen);
    if (inIndex >= 0 && fds[inIndex].revents) {
      ssize_t n = ::write(in[1], options.standardInput.data() + written, options.standardInput.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = options.standardInput.size();
      if (written == options.standardInput.size()) {
        ::close(in[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  if (const char* current = std::getenv("TZ")) previous_ = current;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (previous_) {
    ::setenv("TZ", previous_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace kivo::test

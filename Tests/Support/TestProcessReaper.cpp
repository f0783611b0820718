// Runs one test program so that every process it starts ends with it, pass or fail:
//   kivo-test-reaper <program> [argument...]
// The runner is a child subreaper, so whatever the test leaves behind (a server it started in a
// process group of its own, a daemon that detached itself) becomes the runner's child once its
// parent has gone. When the test program has ended, each such process gets SIGTERM, and SIGKILL
// once a short grace period is over; then the runner ends as the test program did (its exit
// status, or its signal). SIGINT, SIGTERM, SIGHUP and SIGQUIT sent to the runner go on to the
// test program, which then ends the same way. A time-out of ctest kills the runner's whole tree,
// which the subreaper keeps together.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The processes whose parent is this one, zombies among them: /proc/<pid>/stat of every process,
// whose fourth field (after the command name in parentheses, which may hold anything) is the parent.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return found;
}

std::string commandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Reaps every child that has ended; true when `test` was among them, with its status.
bool reap(pid_t test, int& testStatus) {
  bool testEnded = false;
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) break;
    if (pid == test) {
      testStatus = status;
      testEnded = true;
    }
  }
  return testEnded;
}

void waitForAChild(std::chrono::milliseconds limit) {
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  const timespec timeout{0, static_cast<long>(limit.count()) * 1000000L};
  ::sigtimedwait(&childSignal, nullptr, &timeout);
}

// Ends what the test left running: SIGTERM to each process that came to this one, then SIGKILL
// to those still there after the grace period. A process whose parent ends meanwhile comes here
// too and is treated the same way.
void endLeftovers() {
  int ignored = 0;
  std::set<pid_t> terminated;
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const auto giveUp = grace + std::chrono::seconds(10);
  for (;;) {
    reap(-1, ignored);
    const auto left = children();
    if (left.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= giveUp) {
      std::fprintf(stderr, "kivo-test-reaper: %zu processes did not end even when killed\n", left.size());
      return;
    }
    const bool killing = now >= grace;
    for (const pid_t pid : left) {
      if (killing) {
        ::kill(pid, SIGKILL);
      } else if (terminated.insert(pid).second) {
        std::fprintf(stderr, "kivo-test-reaper: ending %s (%d), left running by the test\n", commandName(pid).c_str(),
                     static_cast<int>(pid));
        ::kill(pid, SIGTERM);
      }
    }
    waitForAChild(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s program [argument...]\n", argv[0]);
    return 64;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("kivo-test-reaper: PR_SET_CHILD_SUBREAPER");
    return 70;
  }
  sigset_t handled;
  sigemptyset(&handled);
  for (const int number : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&handled, number);
  sigset_t original;
  ::sigprocmask(SIG_BLOCK, &handled, &original);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &original);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t test = -1;
  const int failure = ::posix_spawnp(&test, argv[1], nullptr, &attributes, argv + 1, environ);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    std::fprintf(stderr, "kivo-test-reaper: %s: %s\n", argv[1], std::strerror(failure));
    return 127;
  }

  int status = 0;
  for (bool ended = false; !ended;) {
    const int number = ::sigwaitinfo(&handled, nullptr);
    if (number == SIGCHLD) {
      ended = reap(test, status);
    } else if (number > 0 && test > 0) {
      ::kill(test, number);
    }
  }
  endLeftovers();

  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int number = WTERMSIG(status);
  // Ends by the same signal, without a core file of its own.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  return 128 + number;
}

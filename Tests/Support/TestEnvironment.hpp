#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo::test {

// The private home of this test process: HOME and the XDG directories point below it, so no test
// ever reads or writes the real user's files. Created by the shared test main before any test runs.
const std::filesystem::path& isolatedHome();

// A fresh empty directory below the isolated home, unique per call.
std::filesystem::path makeTempDirectory(const std::string& prefix = "t");

// Points the providers that call their service unasked (the GoatPlan model list, refreshed at
// every start) at a closed loopback port through the provider hosts file below `configHome`
// ($XDG_CONFIG_HOME), so that a server under test sends nothing beyond this machine. Replaces the
// file; a test that names hosts of its own writes them with this entry.
void writeLoopbackProviderHosts(const std::filesystem::path& configHome);

// Path of the built kivo-acp executable.
std::filesystem::path kivoACPExecutable();

// The Node.js the tests run the oracles and peers on: the first `node` on PATH, where the shared
// test main put the one of scripts/setup first when it installed one.
std::filesystem::path nodeExecutable();

struct ProcessResult {
  int exitStatus = -1;  // exit code, or 128 + signal number
  std::string standardOutput;
  std::string standardError;
};

struct ProcessOptions {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // added to (or replacing) the test's own
  std::string standardInput;                       // written, then closed
  bool inheritEnvironment = true;
  int timeoutSeconds = 60;  // a guard against hangs, not a timing assertion: the child is killed after it
};

// Sets $TZ (a zone name, or a POSIX rule such as "EST+5" that needs no zone database) for the
// lifetime of the object and restores the previous value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Sends signal `number` (0: only asks whether the process is there) to the one process `pid`, as
// kill() does. An id that names no single process is refused, with false and errno EINVAL: kill()
// would take 0 for this process's own group, -1 for every process it may signal and other negative
// ids for groups.
bool signalProcess(pid_t pid, int number);

// Forks `children` children, one after another; each starts `work` on a thread of its own and then
// ends with exit() while the thread still runs (a little later in each child). Expects every child to
// exit with status 0: the exit handlers and the late work must not crash each other.
void expectEachChildExitsWhileThisRuns(int children, const std::function<void()>& work);

// Runs a program to completion, feeding standard input and collecting both output streams.
ProcessResult runProcess(const std::filesystem::path& program, const ProcessOptions& options = {});

}  // namespace kivo::test

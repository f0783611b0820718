#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "KitShell/ShellExecutor.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace background_tasks_test {

namespace fs = std::filesystem;
using kivo::background_tasks::BackgroundTaskEvent;
using kivo::background_tasks::BackgroundTaskOutputSink;
using kivo::background_tasks::BackgroundTaskRegistry;
using kivo::kit_shell::BackgroundShellHandle;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;

using kivo::test::await;

inline std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Something that happens on another thread, waited for with a generous bound that only guards
// against a hang.
class Latch {
 public:
  void open() {
    {
      std::lock_guard guard(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The events a registry sends, from its executor.
class EventLog {
 public:
  void add(const BackgroundTaskEvent& event) {
    {
      std::lock_guard guard(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }
  std::vector<BackgroundTaskEvent> events() const {
    std::lock_guard guard(mutex_);
    return events_;
  }
  // Waits until `count` events have arrived; false after the guard's bound.
  bool waitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BackgroundTaskEvent> events_;
};

// True once the process has ended: gone, or a zombie nobody has reaped yet (a container's first
// process may never reap the orphans it inherits). Waits up to 30 s: through the process's
// descriptor first (a wait cut short by a signal goes on), then by looking again until the end is
// seen, since a process that was sent its signal may take a moment to be gone.
inline bool endedNow(pid_t pid) {
  if (!kivo::test::signalProcess(pid, 0)) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

inline bool hasEnded(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto remainingMilliseconds = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  };
  const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (descriptor >= 0) {
    pollfd ready{descriptor, POLLIN, 0};
    while (::poll(&ready, 1, remainingMilliseconds()) < 0 && errno == EINTR) {
    }
    ::close(descriptor);
  }
  while (!endedNow(pid)) {
    if (remainingMilliseconds() == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A shell script started and handed off at once, its output going to `sink`. The handle's exit
// opens `exited` after the registry's waiter has its status, just before the registry records it
// in the same job of its executor, so that a registry call made after `exited` opened sees the end.
struct LaunchedProcess {
  BackgroundShellHandle handle;
  std::shared_ptr<BackgroundTaskOutputSink> sink = std::make_shared<BackgroundTaskOutputSink>();
  std::shared_ptr<Latch> exited = std::make_shared<Latch>();
  std::shared_ptr<Latch> firstOutput = std::make_shared<Latch>();
};

inline LaunchedProcess launch(ScopedMainActor& mainActor, const std::string& script, double gracePeriod = 2.0) {
  using namespace kivo::kit_shell;
  LaunchedProcess launched;
  ShellOptions options = ShellOptions::default_();
  options.shellExecutable = "/bin/sh";
  options.throwsOnError = false;
  options.handsOffImmediately = true;
  options.terminationGracePeriod = gracePeriod;
  auto sink = launched.sink;
  auto firstOutput = launched.firstOutput;
  auto onText = [sink, firstOutput](std::string_view chunk) {
    sink->append(chunk);
    firstOutput->open();
  };
  auto noData = [](kivo::platform::foundation::ByteView) {};
  auto outcome =
      await(mainActor, ShellExecutor::runAllowingBackground(script, options, onText, onText, noData, noData));
  auto* handle = std::get_if<BackgroundShellHandle>(&outcome);
  EXPECT_NE(handle, nullptr);
  if (!handle) return launched;
  launched.handle = *handle;
  auto realExit = handle->exitAction;
  auto exited = launched.exited;
  launched.handle.exitAction = [realExit, exited]() -> Task<std::int32_t> {
    return [](std::function<Task<std::int32_t>()> exit, std::shared_ptr<Latch> latch) -> Task<std::int32_t> {
      auto waiting = exit();
      const std::int32_t code = co_await std::move(waiting);
      latch->open();
      co_return code;
    }(realExit, exited);
  };
  return launched;
}

}  // namespace background_tasks_test

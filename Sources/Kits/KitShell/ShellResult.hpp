#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Async/Task.hpp"

namespace kivo::kit_shell {

// What a finished run gives back. The two texts are named standardOutput and standardError because
// `stdout` and `stderr` are macros of the C library.
struct ShellResult {
  std::int32_t exitCode = 0;   // the child's termination status (the signal number when signalled)
  std::string standardOutput;  // the kept bytes as UTF-8 (repaired), trimmed at both ends
  std::string standardError;
  bool stdoutTruncated = false;  // bytes of that stream were dropped beyond maxOutputBytes
  bool stderrTruncated = false;
  std::optional<double> duration;  // seconds from the start of the run to its end

  bool succeeded() const { return exitCode == 0; }
  friend bool operator==(const ShellResult&, const ShellResult&) = default;
};

// A child handed over to the caller while it runs on. Its actions may be called from any thread.
struct BackgroundShellHandle {
  std::int32_t processIdentifier = 0;
  std::optional<std::int32_t> processGroupIdentifier;  // absent when no group was created
  std::chrono::system_clock::time_point startedAt;     // the moment of the hand-off
  // Ends the child (and its group) with SIGTERM; SIGKILL follows after the grace period on its own.
  std::function<void()> terminateAction;
  // Suspends until the child has exited and gives its termination status; any number of times.
  std::function<platform::async::Task<std::int32_t>()> exitAction;

  void terminate() const { terminateAction(); }
  platform::async::Task<std::int32_t> waitForExit() const { return exitAction(); }
};

// The result of a run that may hand its child off: a ShellResult when it completed, the handle when
// it was backgrounded.
using ShellExecutionOutcome = std::variant<ShellResult, BackgroundShellHandle>;

}  // namespace kivo::kit_shell

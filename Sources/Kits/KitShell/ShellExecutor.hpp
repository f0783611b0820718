#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitShell/ShellError.hpp"
#include "KitShell/ShellOptions.hpp"
#include "KitShell/ShellResult.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_shell {

// Receives decoded text of one stream, chunk by chunk, never splitting a character.
using ShellTextHandler = std::function<void(std::string_view)>;
// Receives each raw chunk of one stream, before it is decoded.
using ShellDataHandler = std::function<void(platform::foundation::ByteView)>;

// Runs one external program: streams its standard output and standard error to the caller while
// keeping the last `maxOutputBytes` of each, enforces the time-out, ends the program (by default its
// whole process group) on time-out or cancellation, and returns the result or, in the forms that
// allow it, hands the running program over as a BackgroundShellHandle.
//
// The child's standard input is /dev/null and it inherits no descriptor beyond its two output
// pipes. The forms that take a command line start the options' shell with "-c" and the command;
// the others start `executable` as a file path (never looked up in a search path). Handlers are
// called on the executor's own threads, the two streams' handlers possibly at the same time.
// Errors are ShellError values; a cancelled caller gets ShellError::cancelled.
struct ShellExecutor {
  ShellExecutor() = delete;

  static platform::async::Task<ShellResult> run(std::string command, ShellOptions options = ShellOptions::default_());
  static platform::async::Task<ShellResult> run(std::string command, ShellOptions options, ShellTextHandler onStdout,
                                                ShellTextHandler onStderr, ShellDataHandler onStdoutData,
                                                ShellDataHandler onStderrData);
  static platform::async::Task<ShellExecutionOutcome> runAllowingBackground(std::string command, ShellOptions options,
                                                                            ShellTextHandler onStdout,
                                                                            ShellTextHandler onStderr,
                                                                            ShellDataHandler onStdoutData,
                                                                            ShellDataHandler onStderrData);

  static platform::async::Task<ShellResult> execute(std::string executable, std::vector<std::string> arguments,
                                                    ShellOptions options = ShellOptions::default_());
  static platform::async::Task<ShellResult> execute(std::string executable, std::vector<std::string> arguments,
                                                    ShellOptions options, ShellTextHandler onStdout,
                                                    ShellTextHandler onStderr, ShellDataHandler onStdoutData,
                                                    ShellDataHandler onStderrData);
  // A time-out (or `handsOffImmediately`) hands the still-running child over instead of ending it.
  static platform::async::Task<ShellExecutionOutcome> executeAllowingBackground(
      std::string executable, std::vector<std::string> arguments, ShellOptions options, ShellTextHandler onStdout,
      ShellTextHandler onStderr, ShellDataHandler onStdoutData, ShellDataHandler onStderrData);

  // The path "/usr/bin/which" gives for `name`; absent when it finds none or cannot run.
  static platform::async::Task<std::optional<std::string>> which(std::string name);
  // The same, while the calling thread waits. Needs no executor, so it may be called anywhere.
  static std::optional<std::string> whichBlocking(std::string name);
};

}  // namespace kivo::kit_shell

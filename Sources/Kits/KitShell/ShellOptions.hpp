#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kivo::kit_shell {

// The class of work a run belongs to. It is carried with the options for callers that reason about
// it; the executor itself runs every class alike.
enum class ShellQoS { background, utility, default_, userInitiated, userInteractive, unspecified };

// How one run of the process executor is configured. The default member values are those of
// `default_()`.
struct ShellOptions {
  // The shell started by the forms that take a command line, with "-c" and the command.
  std::string shellExecutable = "/bin/bash";
  // The child's working directory; absent: the server's own.
  std::optional<std::string> workingDirectory;
  // Variables written over the server's environment for the child.
  std::map<std::string, std::string> environment;
  // Seconds until the run times out; absent: no time-out.
  std::optional<double> timeout;
  ShellQoS qos = ShellQoS::userInitiated;
  // A non-zero exit code raises ShellError::commandFailed instead of returning the result.
  bool throwsOnError = true;
  // The child gets a process group of its own, and the whole group is signalled when it is ended.
  bool terminatesProcessTree = true;
  // Seconds between SIGTERM and SIGKILL; a negative value acts as 0 when used.
  double terminationGracePeriod = 2.0;
  // Bytes kept per stream (the last ones).
  std::int64_t maxOutputBytes = 65536;
  // Seconds per stream for reading what is left in a pipe after the child has exited.
  double outputDrainTimeout = 0.5;
  // Hand the child over to the caller right after the launch (forms that allow a hand-off only).
  bool handsOffImmediately = false;

  ShellOptions() = default;
  // Stores the fields unchanged, except that a negative maxOutputBytes or outputDrainTimeout
  // becomes 0.
  ShellOptions(std::string shellExecutable, std::optional<std::string> workingDirectory,
               std::map<std::string, std::string> environment, std::optional<double> timeout, ShellQoS qos,
               bool throwsOnError, bool terminatesProcessTree, double terminationGracePeriod,
               std::int64_t maxOutputBytes, double outputDrainTimeout, bool handsOffImmediately);

  // The shared default options (a copy of one value built once).
  static ShellOptions default_();

  friend bool operator==(const ShellOptions&, const ShellOptions&) = default;
};

}  // namespace kivo::kit_shell

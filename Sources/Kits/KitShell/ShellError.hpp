/*
 * Defines one exception type for all failures of a shell run, told apart by kind(). Objects come
 * from the static factories, and the text is built once at creation, so what() needs no work.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kivo::kit_shell {

// The errors of the process executor. what() is the error's fixed English description.
class ShellError : public std::exception {
 public:
  enum class Kind { commandFailed, timeout, launchFailed, cancelled, decodingError };

  static ShellError commandFailed(std::int32_t exitCode, std::string standardOutput, std::string standardError);
  static ShellError timeout(std::string command, double seconds);
  static ShellError launchFailed(std::string command, std::string reason);
  static ShellError cancelled(std::string command);
  // Never raised by the kit itself; available to callers.
  static ShellError decodingError(std::string command);

  // Tells which accessors carry data; those of other kinds return an empty string or 0.
  Kind kind() const noexcept { return kind_; }
  std::int32_t exitCode() const noexcept { return exitCode_; }
  const std::string& standardOutput() const noexcept { return standardOutput_; }
  const std::string& standardError() const noexcept { return standardError_; }
  const std::string& command() const noexcept { return command_; }
  double seconds() const noexcept { return seconds_; }
  const std::string& reason() const noexcept { return reason_; }

  const std::string& errorDescription() const noexcept { return description_; }
  // The pointer belongs to this object and ends with it.
  const char* what() const noexcept override { return description_.c_str(); }

  // The description is left out because it is derived from the compared fields. Seconds are
  // compared exactly, without tolerance.
  friend bool operator==(const ShellError& a, const ShellError& b) {
    return a.kind_ == b.kind_ && a.exitCode_ == b.exitCode_ && a.standardOutput_ == b.standardOutput_ &&
           a.standardError_ == b.standardError_ && a.command_ == b.command_ && a.seconds_ == b.seconds_ &&
           a.reason_ == b.reason_;
  }

 private:
  // Private, so that no error leaves the class without its description.
  explicit ShellError(Kind kind) : kind_(kind) {}
  void describe();

  Kind kind_;
  std::int32_t exitCode_ = 0;
  std::string standardOutput_;
  std::string standardError_;
  std::string command_;
  double seconds_ = 0;
  std::string reason_;
  std::string description_;
};

}  // namespace kivo::kit_shell

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_shell {

// A child process the caller talks to over its standard input and output, for as long as it runs
// (a server speaking a protocol on its pipes). A thread of the child's own reads its standard error
// into `onStandardError` and reaps it: the exit status reaches `onExit` exactly once, whether or not
// anyone still holds the object, so no child is ever left a zombie.
class PipedProcess {
 public:
  struct Launch {
    std::string executable;              // a path; no search
    std::vector<std::string> arguments;  // after argv[0], which is the executable
    // Variables written over the server's own environment; none set means the child inherits it
    // unchanged.
    std::map<std::string, std::string> environmentOverrides;
    // Both called on the child's thread, never after `onExit`.
    std::function<void(platform::foundation::ByteView)> onStandardError;
    // The exit code, or the number of the signal that ended the child.
    std::function<void(std::int32_t)> onExit;
  };

  // Starts the child in a process group of its own. Fails with std::system_error when the pipes
  // cannot be made or the executable cannot be started.
  static std::shared_ptr<PipedProcess> start(Launch launch);

  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  pid_t pid() const noexcept;
  // The write end of the child's standard input and the read end of its standard output; valid
  // until `closePipes`.
  int standardInput() const noexcept;
  int standardOutput() const noexcept;

  bool isRunning() const noexcept;
  // The exit status once the child was reaped; absent while it runs.
  std::optional<std::int32_t> terminationStatus() const noexcept;
  // Waits up to `limit` for the child to end (its standard error read to that point); true when it
  // has.
  bool waitForExit(std::chrono::milliseconds limit) const;
  // SIGTERM to the child's process group while the child runs; nothing waits or escalates.
  void terminate() const noexcept;
  // Stops reading standard error and closes the three ends this process holds. The child is still
  // reaped when it ends. Safe to call more than once.
  void closePipes() noexcept;

  struct State;

 private:
  explicit PipedProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace kivo::kit_shell

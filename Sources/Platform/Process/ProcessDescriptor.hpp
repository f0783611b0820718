#pragma once

#include <sys/types.h>

#include <optional>

namespace kivo::platform::process {

// A process descriptor (pidfd): a reference to one process that stays bound to it after it ends,
// so a signal sent through it can never reach another process that has taken over the same id.
// Move-only; closes the descriptor when destroyed.
class ProcessDescriptor {
 public:
  ProcessDescriptor() = default;
  // Opens a descriptor for the process with that id now; invalid when there is none (or the
  // system offers no process descriptors). Whether it is the process the caller meant is for the
  // caller to check after opening (the id may have been reused before the call).
  static ProcessDescriptor open(pid_t pid) noexcept;

  ~ProcessDescriptor();
  ProcessDescriptor(ProcessDescriptor&& other) noexcept;
  ProcessDescriptor& operator=(ProcessDescriptor&& other) noexcept;
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;

  bool valid() const noexcept { return fd_ >= 0; }
  pid_t pid() const noexcept { return pid_; }
  int fd() const noexcept { return fd_; }
  // Another descriptor of the same process; invalid when this one is.
  ProcessDescriptor duplicate() const noexcept;

  // Sends the signal to the process; false when it could not be sent (the process is gone, or
  // the descriptor is invalid).
  bool sendSignal(int number) const noexcept;
  // Whether the process still exists (running, or ended and not yet reaped).
  bool exists() const noexcept { return sendSignal(0); }
  // Whether the process has ended (also when it waits to be reaped). False for an invalid descriptor.
  bool hasExited() const noexcept;
  // The exit code of an ended child (or the number of the signal that ended it), read without
  // reaping it; absent while it runs or when it is not a child of this process.
  std::optional<int> exitCodeWithoutReaping() const noexcept;
  // Blocks until the process has ended and reaps it when it is a child of this process; false when
  // there was nothing to reap (reaped already, not a child, invalid descriptor).
  bool reap() const noexcept;

 private:
  ProcessDescriptor(pid_t pid, int fd) noexcept : pid_(pid), fd_(fd) {}
  pid_t pid_ = 0;
  int fd_ = -1;
};

}  // namespace kivo::platform::process

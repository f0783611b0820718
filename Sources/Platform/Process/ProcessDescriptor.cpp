/*
 * Wraps the Linux pidfd calls in an owner of one descriptor, where -1 marks an instance that holds
 * none and makes the queries fail at once. Instances with a descriptor come from open or
 * duplicate, and each closes its own. An ended child's status has to be read with
 * exitCodeWithoutReaping before reap consumes it.
 */
#include "Platform/Process/ProcessDescriptor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace kivo::platform::process {

ProcessDescriptor ProcessDescriptor::open(pid_t pid) noexcept {
  if (pid <= 0) return {};
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return {};
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return ProcessDescriptor(pid, fd);
#else
  return {};
#endif
}

ProcessDescriptor::~ProcessDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
ProcessDescriptor::ProcessDescriptor(ProcessDescriptor&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), fd_(std::exchange(other.fd_, -1)) {}

ProcessDescriptor& ProcessDescriptor::operator=(ProcessDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    pid_ = std::exchange(other.pid_, 0);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProcessDescriptor ProcessDescriptor::duplicate() const noexcept {
  if (fd_ < 0) return {};
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {};
  return ProcessDescriptor(pid_, copy);
}

bool ProcessDescriptor::sendSignal(int number) const noexcept {
  if (fd_ < 0) return false;
#ifdef SYS_pidfd_send_signal
  return ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0;
#else
  (void)number;
  return false;
#endif
}

bool ProcessDescriptor::hasExited() const noexcept {
  if (fd_ < 0) return false;
  pollfd descriptor{fd_, POLLIN, 0};
  // With a timeout of 0 poll returns at once; a pidfd turns readable when its process ends.
  return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLIN | POLLHUP)) != 0;
}

std::optional<int> ProcessDescriptor::exitCodeWithoutReaping() const noexcept {
  if (fd_ < 0) return std::nullopt;
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // With WNOHANG waitid also returns 0 while the child runs; si_pid staying 0 tells that case from
  // an ended child.
  if (info.si_pid == 0) return std::nullopt;
  return info.si_status;
}

bool ProcessDescriptor::reap() const noexcept {
  if (fd_ < 0) return false;
  siginfo_t info{};
  // Without WNOHANG this blocks until the process ends; a wait interrupted by a signal handler is
  // started again.
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace kivo::platform::process

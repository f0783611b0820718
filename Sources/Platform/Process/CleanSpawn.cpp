/*
 * Prepares both signal sets in the constructor and leaves it to spawn to set the flags that make
 * posix_spawn apply them, so callers add their file actions in between.
 */
#include "Platform/Process/CleanSpawn.hpp"

#include <signal.h>
#include <unistd.h>

namespace kivo::platform::process {

CleanSpawn::CleanSpawn() {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attributes_);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes_, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) sigaddset(&defaults, number);
  }
  posix_spawnattr_setsigdefault(&attributes_, &defaults);
}

CleanSpawn::~CleanSpawn() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attributes_);
}

int CleanSpawn::spawn(pid_t& pid, const char* executable, char* const argv[], char* const envp[], short flags) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // File actions run in the order they were added, so this goes last: a caller's dup2 from a
  // descriptor above 2 must come before that descriptor is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
  // This replaces flags set earlier through attributes(), so the caller's own have to come in as
  // `flags`.
  posix_spawnattr_setflags(&attributes_, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  return ::posix_spawn(&pid, executable, &actions_, &attributes_, argv, envp);
}

}  // namespace kivo::platform::process

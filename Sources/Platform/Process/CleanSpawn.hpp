#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace kivo::platform::process {

// A posix_spawn whose child starts clean: no signal blocked, every signal at its default
// disposition (this process blocks and ignores some its children must not inherit), and no
// descriptor of this process from 3 up (closed in the child after the caller's file actions where
// the C library can; elsewhere the close-on-exec flag every descriptor of this process carries does
// it). The caller adds its own file actions and flags, then spawns once.
class CleanSpawn {
 public:
  CleanSpawn();
  ~CleanSpawn();
  CleanSpawn(const CleanSpawn&) = delete;
  CleanSpawn& operator=(const CleanSpawn&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

  // Starts `executable` with `flags` besides the signal ones: 0, or the error number.
  int spawn(pid_t& pid, const char* executable, char* const argv[], char* const envp[], short flags = 0);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace kivo::platform::process

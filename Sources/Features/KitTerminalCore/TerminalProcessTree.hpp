#pragma once
// Ends a terminal shell together with everything it started: a polite SIGTERM pass over the
// process tree below the shell, a forced SIGKILL pass over the survivors after a grace period,
// and a thread that reaps the shell.
//
// Every process of a tree is held by a process descriptor from the moment it is listed, and both
// passes signal through those descriptors, so a process that ended meanwhile and whose id was
// taken over by another process is never signalled. Nothing here reaps any process but the one
// a reaper was started for.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "Platform/Process/ProcessDescriptor.hpp"

namespace kivo::kit_terminal_core {

class TerminalProcessTree {
 public:
  TerminalProcessTree() = delete;

  static constexpr std::size_t listingCeiling = 65536;
  static constexpr std::size_t walkBudget = 4096;
  // Thread names are limited to 15 bytes here.
  static constexpr const char* reaperThreadName = "kivo-reaper";

  // One listed process, held from the polite pass to the forced one.
  struct Member {
    platform::process::ProcessDescriptor process;
    // Whether it led its own process group when it was listed; the group is then signalled too.
    bool leadsGroup = false;
  };
  using Members = std::vector<Member>;

  // Every process of the machine except ids 0 and 1, in the order the process table lists them.
  static std::vector<pid_t> allProcessIDs();
  // The root and every process below it, root first, the descendants in pre-order (among
  // siblings the one listed last first); empty for a root below 2. At most `walkBudget` entries
  // are taken from the walk's stack.
  static std::vector<pid_t> processTree(pid_t rootPID);
  // The processes of `processTree(rootPID)` that can still be held, each checked after it was
  // opened to be the same process (its parent unchanged).
  static Members holdTree(pid_t rootPID);

  // SIGTERM to every process of the tree (and to the group of each one that leads its own group)
  // now, and `killSurvivors` over the same processes once `gracePeriod` seconds have passed on a
  // background worker. Returns at once. Nothing is sent or scheduled for a root below 2.
  static void terminateTree(pid_t rootPID, double gracePeriod);
  // SIGKILL to every member that still exists, and to the group of each such one that leads its group.
  static void killSurvivors(const Members& members);

  // Starts a thread of its own that blocks until the process has ended and reaps it. Does nothing
  // for an invalid descriptor; a process reaped already or not a child ends the thread at once.
  static void startReaper(platform::process::ProcessDescriptor process);
  // The same for a child process by id (which cannot have been reused while the child is unreaped);
  // an id of 0 or less does nothing.
  static void startReaper(pid_t pid);
};

}  // namespace kivo::kit_terminal_core

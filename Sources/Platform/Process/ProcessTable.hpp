#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace kivo::platform::process {

// What the process table says of one process (from /proc/<pid>/stat).
struct ProcessStatus {
  char state = 0;  // 'R', 'S', 'Z', ...
  pid_t parent = 0;
  pid_t group = 0;
};

// The status of the process with that id; absent when it cannot be read (gone, no /proc).
std::optional<ProcessStatus> readProcessStatus(pid_t pid);

// The ids of the machine's processes as the process table lists them, at most `limit` of them;
// empty when the table cannot be read.
std::vector<pid_t> listProcessIDs(std::size_t limit);

}  // namespace kivo::platform::process

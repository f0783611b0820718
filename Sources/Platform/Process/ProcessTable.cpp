/*
 * Reads process facts from /proc as text: one function parses a single stat line, the other
 * collects the directory names that are numbers, and neither keeps state between calls.
 */
#include "Platform/Process/ProcessTable.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>

namespace kivo::platform::process {

std::optional<ProcessStatus> readProcessStatus(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  // One read is enough, since the wanted fields stand near the start of the line; whatever lies
  // past 1023 bytes is left unread.
  const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (length <= 0) return std::nullopt;
  const std::string_view line(buffer, static_cast<std::size_t>(length));
  // "pid (name) S ppid pgrp ...": the name may hold blanks and parentheses, so read after the last ')'.
  const auto close = line.rfind(')');
  // In "42 (a) b) S 1 42" the last ')' is at index 8, so the state is at 10, followed by parent 1
  // and group 42.
  if (close == std::string_view::npos || close + 2 >= line.size()) return std::nullopt;
  const char* cursor = line.data() + close + 2;
  const char* end = line.data() + line.size();
  ProcessStatus status;
  status.state = *cursor++;
  auto field = [&](pid_t& out) {
    while (cursor < end && *cursor == ' ') ++cursor;
    // std::from_chars does not skip leading blanks, hence the loop before it.
    const auto parsed = std::from_chars(cursor, end, out);
    if (parsed.ec != std::errc()) return false;
    cursor = parsed.ptr;
    return true;
  };
  if (!field(status.parent) || !field(status.group)) return std::nullopt;
  return status;
}

std::vector<pid_t> listProcessIDs(std::size_t limit) {
  std::vector<pid_t> ids;
  DIR* directory = ::opendir("/proc");
  if (directory == nullptr) return ids;
  while (ids.size() < limit) {
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    const char* end = name + std::char_traits<char>::length(name);
    pid_t id = 0;
    const auto parsed = std::from_chars(name, end, id);
    // The whole name must be a positive number, which drops entries such as "self" and "meminfo".
    if (parsed.ec != std::errc() || parsed.ptr != end || id <= 0) continue;
    ids.push_back(id);
  }
  ::closedir(directory);
  return ids;
}

}  // namespace kivo::platform::process

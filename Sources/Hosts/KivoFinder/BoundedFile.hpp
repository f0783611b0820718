#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// The small files the extension reads on the file manager's main thread, its configuration and the
// folders' ".hidden" lists, are read so that nothing in a file's place can hold the file manager:
// only a regular file (a link to one counts), opened without blocking, so that a FIFO or a device
// is turned away before anything waits on it, and only up to a limit.
namespace kivo::kivo_finder {

struct BoundedFile {
  enum class Outcome { read, missing, notRegular, tooLarge, failed };

  Outcome outcome = Outcome::failed;
  std::string bytes;        // read: the whole content
  std::uintmax_t size = 0;  // tooLarge: the size found (more than the limit)
  std::error_code error;    // missing, failed: the system's error
};

BoundedFile readBoundedFile(const std::filesystem::path& file, std::uintmax_t limit);

}  // namespace kivo::kivo_finder

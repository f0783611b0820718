#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kivo::built_in_file_tools {

// The numbered lines of a UTF-8 text file that read_file shows: a window of at most 2000 lines and
// 100000 characters of line content, with a note that tells the model where to go on.
//
// The file is streamed: only the window's text is kept, while the line count and the UTF-8 check
// run over the whole file, so a file of any size is read in bounded memory. Only regular files are
// read (a FIFO would block and a device never ends).
struct TextFileWindow {
  static constexpr std::int64_t maxLines = 2000;
  static constexpr std::int64_t maxCharacters = 100000;
  static constexpr std::int64_t maxWholeFileBytes = 10485760;

  // `offset`: 1-based first line, negative counts from the end, absent or 0 is the first line.
  // `limit`: the most lines (positive), absent for the maximum. `wholeFile`: the caller named
  // neither, so a file larger than maxWholeFileBytes is refused.
  // `modifiedAt`, when given, receives the modification date of the file as it was opened.
  // Throws ToolExecutionError::executionFailed("read_file", reason) for every refusal.
  static std::string read(const std::string& path, std::optional<std::int64_t> offset,
                          std::optional<std::int64_t> limit, bool wholeFile,
                          std::chrono::system_clock::time_point* modifiedAt = nullptr);
};

}  // namespace kivo::built_in_file_tools

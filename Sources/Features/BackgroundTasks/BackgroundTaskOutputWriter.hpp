#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kivo::background_tasks {

// Appends a background task's output to its file and keeps the file within `maxBytes` by keeping
// its newest bytes: once a write takes the file past the maximum, the file is rewritten as its last
// `maxBytes - 43` bytes followed by the 43-byte truncationNote, so it then holds exactly `maxBytes`
// bytes (a maximum of 43 bytes or less never truncates). Reads the end of the file back as text.
//
// Shared between the command's output threads, the registry and tail readers; one lock guards the
// file and the counters, held for the whole of every operation (a truncation included). Nothing is
// reported after construction: a failed write drops its chunk, a failed read gives an empty text.
class BackgroundTaskOutputWriter {
 public:
  static constexpr std::string_view truncationNote = "\n[output truncated: only the tail is kept]\n";

  // Creates (or empties) the file and opens it for writing; null when it cannot be opened. A
  // negative maximum counts as 0.
  static std::shared_ptr<BackgroundTaskOutputWriter> make(std::filesystem::path fileURL, std::int64_t maxBytes);
  ~BackgroundTaskOutputWriter();

  const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
  std::int64_t maxBytes() const noexcept { return maxBytes_; }
  // Bytes written since construction, counted anew from each truncation.
  std::int64_t byteCount() const;
  bool didTruncate() const;

  // Appends the text's bytes at the end of the file; nothing for an empty text or after close().
  void write(std::string_view text);
  // The last `maxBytes` bytes of the file (all of it when shorter) as UTF-8, ill-formed sequences
  // (a character cut at the front) replaced by U+FFFD. Works after close() too.
  std::string readTail(std::int64_t maxBytes) const;
  // Closes the file for writing; later writes do nothing.
  void close();

  BackgroundTaskOutputWriter(const BackgroundTaskOutputWriter&) = delete;
  BackgroundTaskOutputWriter& operator=(const BackgroundTaskOutputWriter&) = delete;

 private:
  BackgroundTaskOutputWriter(std::filesystem::path fileURL, std::int64_t maxBytes, int descriptor);
  void truncateKeepingTail();

  const std::filesystem::path fileURL_;
  const std::int64_t maxBytes_;
  mutable std::mutex lock_;
  int descriptor_;  // -1 once closed
  std::int64_t byteCount_ = 0;
  bool didTruncate_ = false;
};

}  // namespace kivo::background_tasks

#pragma once

#include <cstdint>
#include <filesystem>

namespace kivo::platform::paths {

// Tells a reader that keeps a small file in memory when to read it again, without looking at the
// file each time: the file's directory is watched (inotify) for entries created, removed, moved or
// written. Every watch of the process shares one inotify descriptor, which is read without waiting
// by the watch that is asked, so a change made before the question is always seen: the kernel has
// queued its event by the time the writing call returned.
//
// Conservative by design: any change in the directory counts for every file watched in it, and so
// does a lost event (queue overflow). While the directory cannot be watched (it does not exist, or
// the system has no watches or inotify instances left), every question answers true, so the reader
// falls back to reading the file each time; the watch is set up again on the next question.
//
// Not thread-safe: one owner (or the owner's lock) asks. Watches of different owners may be used
// from different threads at the same time.
class FileChangeWatch {
 public:
  explicit FileChangeWatch(std::filesystem::path file);
  ~FileChangeWatch();
  FileChangeWatch(const FileChangeWatch&) = delete;
  FileChangeWatch& operator=(const FileChangeWatch&) = delete;

  const std::filesystem::path& file() const noexcept { return file_; }

  // True on the first call, and afterwards whenever the file may have changed since the last call
  // that answered true. Read the file after a true answer: a change during the read is reported by
  // the next call.
  bool takeChange();

 private:
  std::filesystem::path file_;
  int watch_ = -1;             // the directory's watch, none before the first question
  std::uint64_t serial_ = 0;   // which entry of the shared descriptor it is
  std::uint64_t seen_ = 0;     // the directory's change count when last asked
};

}  // namespace kivo::platform::paths

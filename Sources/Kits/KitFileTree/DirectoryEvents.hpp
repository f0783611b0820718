#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace kivo::kit_file_tree {

// Change notification for one directory's own entries: an inotify watch for entries created,
// removed or moved in the directory and for the directory's own attribute changes, deletion and
// move. Writes into files inside it are not reported. All sources share one inotify descriptor
// (instances are a scarce per-user resource, watches are not) read by one process-wide thread,
// which calls each source's handler once per batch of events it read for that source's directory.
class DirectoryEventSource {
 public:
  // Opens a source on `directory`; null when the path cannot be watched (errno is left set).
  static std::unique_ptr<DirectoryEventSource> open(const std::filesystem::path& directory,
                                                    std::function<void()> handler);
  ~DirectoryEventSource();  // cancel()
  DirectoryEventSource(const DirectoryEventSource&) = delete;
  DirectoryEventSource& operator=(const DirectoryEventSource&) = delete;

  // Stops delivery and drops the watch when no other source shares it. When it returns the
  // handler is not running and is never called again. Idempotent.
  void cancel();

  // The directory's watch descriptor (two paths of one directory share it).
  int watchDescriptor() const { return watchDescriptor_; }

 private:
  DirectoryEventSource(int watchDescriptor, std::uint64_t key);
  int watchDescriptor_;
  std::uint64_t key_;
  bool active_ = true;
};

}  // namespace kivo::kit_file_tree

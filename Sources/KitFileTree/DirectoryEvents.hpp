#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace kivo::kit_file_tree {

// Change notification for one directory's own entries: an inotify descriptor with a single watch
// for entries created, removed or moved in the directory and for the directory's own attribute
// changes, deletion and move. Writes into files inside it are not reported. One process-wide
// thread reads every open source and calls its handler once per batch of events read.
class DirectoryEventSource {
 public:
  // Opens a source on `directory`; null when the path cannot be watched (errno is left set).
  static std::unique_ptr<DirectoryEventSource> open(const std::filesystem::path& directory,
                                                    std::function<void()> handler);
  ~DirectoryEventSource();  // cancel()
  DirectoryEventSource(const DirectoryEventSource&) = delete;
  DirectoryEventSource& operator=(const DirectoryEventSource&) = delete;

  // Stops delivery and closes the descriptor. When it returns the handler is not running and is
  // never called again. Idempotent.
  void cancel();

  int fileDescriptor() const { return descriptor_; }

  struct Entry;

 private:
  DirectoryEventSource(int descriptor, std::uint64_t key, std::shared_ptr<Entry> entry);
  int descriptor_;
  std::uint64_t key_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace kivo::kit_file_tree

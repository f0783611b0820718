#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/SerialExecutor.hpp"

namespace kivo::kit_file_tree {

class DirectoryEventSource;

// Tells its owner when a watched directory changes: an entry created, removed or moved in it, or
// the directory itself changed, deleted or moved (writes into files are not changes). Each change
// is one call of `onChange` on the main actor with the directory's URL. Watching is flat: nested
// folders need watches of their own. One directory has one watch whatever form of its path was
// given (paths are compared after resolving "." and "..", without following symbolic links).
//
// The operations run on the watcher's own serial queue and the caller waits for them; `verbose`
// may be changed at any time.
class FileTreeWatcher final : public logging_kit::SuperLog<FileTreeWatcher> {
 public:
  using ChangeHandler = std::function<void(const std::filesystem::path&)>;

  explicit FileTreeWatcher(ChangeHandler onChange);
  ~FileTreeWatcher();  // stops every watch without logging
  FileTreeWatcher(const FileTreeWatcher&) = delete;
  FileTreeWatcher& operator=(const FileTreeWatcher&) = delete;

  void watch(const std::filesystem::path& directory);
  void unwatch(const std::filesystem::path& directory);
  void unwatchAll();
  // Makes the watched set equal to `directories`; a newly watched one is reported under its
  // standardized path. Writes no log lines.
  void syncWatchedDirectories(const std::set<std::filesystem::path>& directories);
  std::size_t watchCount();

  bool verbose() const { return verbose_.load(); }
  void setVerbose(bool verbose) { verbose_.store(verbose); }

  // "." and ".." resolved lexically, no trailing separator.
  static std::string standardizedPath(const std::filesystem::path& url);

 private:
  struct Watch {
    std::unique_ptr<DirectoryEventSource> source;
  };

  bool startWatch(const std::string& path, const std::filesystem::path& reportedURL);

  std::map<std::string, Watch> watches_;
  ChangeHandler onChange_;
  platform::async::SerialExecutorPtr queue_;
  std::atomic<bool> verbose_{false};
};

}  // namespace kivo::kit_file_tree

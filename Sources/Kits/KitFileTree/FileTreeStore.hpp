#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Defaults/DefaultsValue.hpp"

namespace kivo::kit_file_tree {

// The settings of a file-tree view in one binary property list, "settings.plist" in the directory
// given at creation: per project the expanded folders (under "expanded_paths." + the project path's
// UTF-8 bytes in lower-case hex) and the last opened project ("last_project_path"), plus any other
// top-level value a caller stores.
//
// Every call runs on the store's own serial queue and the caller waits for it. Expand and collapse
// changes stay in memory and reach disk one second after the last of a burst (or at flush() or
// release). A file that cannot be read is moved to "settings.corrupt.plist" and the store goes on
// with an empty dictionary. No operation throws; failures are logged under "file-tree-store".
class FileTreeStore final : public logging_kit::SuperLog<FileTreeStore>,
                            public std::enable_shared_from_this<FileTreeStore> {
 public:
  using Value = platform::defaults::DefaultsValue;
  using Dictionary = platform::defaults::DefaultsDictionary;

  // Creates `pluginDirectory` with its missing parents. The debounce timer runs on
  // `timerExecutor` when one is given (a test's manual clock), else on the store's queue.
  static std::shared_ptr<FileTreeStore> make(std::filesystem::path pluginDirectory,
                                             platform::async::ExecutorPtr timerExecutor = nullptr);
  ~FileTreeStore();
  FileTreeStore(const FileTreeStore&) = delete;
  FileTreeStore& operator=(const FileTreeStore&) = delete;

  std::optional<Value> value(const std::string& key);
  // Stores `value` under `key` (removes the key for none) and writes the file at once.
  bool setValue(const std::optional<Value>& value, const std::string& key);
  std::optional<std::string> string(const std::string& key);

  std::optional<std::string> lastProjectPath();
  bool setLastProjectPath(const std::string& path);

  std::set<std::string> expandedPaths(const std::string& projectPath);
  // Writes the whole set at once; the cache takes it when the write succeeds.
  bool setExpandedPaths(const std::set<std::string>& paths, const std::string& projectPath);
  // Change the cached set and arm the debounced write; always true.
  bool insertExpandedPath(const std::string& path, const std::string& projectPath);
  bool removeExpandedPath(const std::string& path, const std::string& projectPath);
  // Writes pending expanded-path changes now.
  void flush();

  static std::string expandedPathsKey(std::string_view projectPath);

  const std::filesystem::path& settingsFileURL() const { return settingsFileURL_; }
  const std::filesystem::path& corruptSettingsFileURL() const { return corruptSettingsFileURL_; }

  static constexpr double persistDebounceInterval = 1.0;

  FileTreeStore(std::filesystem::path pluginDirectory, platform::async::ExecutorPtr timerExecutor);

 private:
  Dictionary readSettings();
  void quarantineCorruptSettings();
  bool persistSettings(const Dictionary& settings);
  std::set<std::string> lookUpExpandedPaths(const std::string& projectPath);
  void changeExpandedPath(const std::string& path, const std::string& projectPath, bool insert);
  void scheduleExpandedPathsPersist();
  void flushExpandedPathsIfDirty();

  platform::async::SerialExecutorPtr queue_;
  platform::async::ExecutorPtr timerExecutor_;
  std::filesystem::path pluginDirectory_;
  std::filesystem::path settingsFileURL_;
  std::filesystem::path corruptSettingsFileURL_;
  std::map<std::string, std::set<std::string>> expandedPathsCache_;
  bool hasDirtyCache_ = false;
  std::shared_ptr<platform::async::TimerToken> persistTask_;
};

}  // namespace kivo::kit_file_tree

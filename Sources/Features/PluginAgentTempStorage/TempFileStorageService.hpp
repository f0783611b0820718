#pragma once
// The agent's scratch folder of text files, <plugin directory>/files/. Names from the model are
// confined to the folder (lexically and through the links of the existing part of the path), and
// every file expires `retentionDays` calendar days after its last modification: each write, read
// and list first deletes the expired files, so an expired file is never read or listed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kivo::plugin_agent_temp_storage {

struct TempFileInfo {
  std::string name;  // relative to the storage folder with "/" between folders
  std::string path;  // the entry as enumerated (links not resolved)
  std::int64_t size = 0;
  std::chrono::system_clock::time_point modifiedAt;

  friend bool operator==(const TempFileInfo&, const TempFileInfo&) = default;
};

class TempFileStorageError : public std::runtime_error {
 public:
  enum class Kind {
    fileNotFound,
    readFailed,
    listFailed,
    settingsUnavailable,
    purgeFailed,
    invalidFilename,
    pathTraversal
  };

  TempFileStorageError(Kind kind, std::string payload = {});

  Kind kind() const noexcept { return kind_; }
  const std::string& payload() const noexcept { return payload_; }
  // The case name and its payload, as the scheduled purge logs it.
  std::string debugDescription() const;

  friend bool operator==(const TempFileStorageError& a, const TempFileStorageError& b) {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  Kind kind_;
  std::string payload_;
};

// All operations run one at a time (the service's lock).
class TempFileStorageService {
 public:
  using RetentionDays = std::function<std::int64_t()>;
  // Deletes one expired file, as std::filesystem::remove does (tests make it fail where the system
  // would not, for a process that may delete anything).
  using RemoveFile = std::function<bool(const std::filesystem::path&, std::error_code&)>;

  // Creates the folder (mode 0700, with missing parents) and ignores a failure.
  TempFileStorageService(std::filesystem::path filesDirectory, RetentionDays retentionDays,
                         RemoveFile removeFile = nullptr);

  // Over <plugin directory>/files/ and the shared settings store, created on first use.
  static TempFileStorageService& shared();

  const std::filesystem::path& filesDirectory() const noexcept { return filesDirectory_; }

  // Deletes files modified before `now` minus the retention in local calendar days.
  void purgeExpiredFiles(std::chrono::system_clock::time_point now);
  // The written file's path. Folders are created as needed; the file is replaced atomically (0600).
  std::string writeFile(const std::string& name, const std::string& content);
  std::string readFile(const std::string& name);
  // Newest first; entries with equal dates keep the order of the walk.
  std::vector<TempFileInfo> listFiles();
  // The confined path (lexical form) of `name`. Throws invalidFilename or pathTraversal.
  std::filesystem::path resolvedFileURL(const std::string& name) const;

 private:
  void purge(std::chrono::system_clock::time_point now);

  std::filesystem::path filesDirectory_;
  RetentionDays retentionDays_;
  RemoveFile removeFile_;
  std::mutex mutex_;
};

// `now` moved back `days` calendar days in the local time zone (same wall-clock time); nothing
// when that instant cannot be represented.
std::optional<std::chrono::system_clock::time_point> subtractingCalendarDays(std::chrono::system_clock::time_point now,
                                                                             std::int64_t days);

}  // namespace kivo::plugin_agent_temp_storage

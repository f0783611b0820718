#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Platform/Foundation/Date.hpp"

// The log files of a directory and which of them pruning deletes.
namespace kivo::plugin_file_log {

struct LogFileInfo {
  std::filesystem::path path;
  std::optional<std::int64_t> size;
  // When the file was made; its last change where the file system keeps no creation date.
  std::optional<platform::foundation::Date> creationDate;
};

// Whether the path's extension is "log" in any letter case.
bool hasLogExtension(const std::filesystem::path& path);

// The non-hidden entries of `directory` with the log extension, by name; a directory that is
// missing or unreadable has none.
std::vector<LogFileInfo> listLogFiles(const std::filesystem::path& directory);

// The files created before `cutoff`; a file without a date stays, and so does `current`.
std::vector<std::filesystem::path> filesPastRetention(const std::vector<LogFileInfo>& files,
                                                      platform::foundation::Date cutoff,
                                                      const std::filesystem::path& current);

// Oldest first (a file without a date counts as the oldest, ties in listing order), the files whose
// deletion brings the total size to `maxTotalSize` or below. The file being written, `current`, is
// never among them, whatever its date.
std::vector<std::filesystem::path> filesOverSizeLimit(const std::vector<LogFileInfo>& files, std::int64_t maxTotalSize,
                                                      const std::filesystem::path& current);

}  // namespace kivo::plugin_file_log

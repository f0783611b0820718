/*
 * Lists the log files of a directory and picks those that pruning should remove, but deletes
 * nothing itself. The listing gathers size and date once, and the two selections work on that list
 * alone, returning paths for the caller to act on. Paths are compared as written, so the current
 * file must be spelled the way the listing spells it.
 */
#include "PluginFileLog/LogFileDirectory.hpp"

#include <algorithm>
#include <system_error>

#include "Platform/Paths/FileAttributes.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::plugin_file_log {

namespace fs = std::filesystem;
using platform::foundation::Date;

namespace {

bool isLogFileName(const fs::path& name) {
  const std::string text = name.string();
  // Hidden names are refused here and not in the extension test, because the move of older log
  // files uses that test and takes hidden ones too.
  return !text.empty() && text.front() != '.' && hasLogExtension(name);
}

}  // namespace

bool hasLogExtension(const fs::path& path) {
  return platform::unicode::lowercasedASCII(path.extension().string()) == ".log";
}

std::vector<LogFileInfo> listLogFiles(const fs::path& directory) {
  std::vector<LogFileInfo> files;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (!isLogFileName(it->path().filename()) || it->symlink_status(error).type() == fs::file_type::directory) continue;
    // An entry whose attributes cannot be read stays listed without size or date: retention then
    // keeps it, while the size limit picks it first and counts it as 0 bytes.
    LogFileInfo info{it->path(), std::nullopt, std::nullopt};
    std::error_code unreadable;
    if (const auto attributes =
            platform::paths::fileAttributes(it->path(), platform::paths::LinkHandling::entry, unreadable)) {
      info.size = static_cast<std::int64_t>(attributes->size);
      if (const auto made = attributes->createdAt ? attributes->createdAt : attributes->modifiedAt) {
        info.creationDate = Date::fromTimePoint(*made);
      }
    }
    files.push_back(std::move(info));
  }
  // Directory iteration has no defined order; sorting by path makes the result, and the order of
  // ties later on, repeatable.
  std::sort(files.begin(), files.end(), [](const LogFileInfo& a, const LogFileInfo& b) { return a.path < b.path; });
  return files;
}

std::vector<fs::path> filesPastRetention(const std::vector<LogFileInfo>& files, Date cutoff, const fs::path& current) {
  std::vector<fs::path> expired;
  for (const LogFileInfo& file : files) {
    // A file created exactly at the cutoff stays.
    if (file.path != current && file.creationDate && *file.creationDate < cutoff) expired.push_back(file.path);
  }
  return expired;
}

std::vector<fs::path> filesOverSizeLimit(const std::vector<LogFileInfo>& files, std::int64_t maxTotalSize,
                                         const fs::path& current) {
  std::int64_t total = 0;
  // The current file counts towards the total although it is never picked, so the total can stay
  // above the limit once all others are chosen.
  for (const LogFileInfo& file : files) total += file.size.value_or(0);
  if (total <= maxTotalSize) return {};
  std::vector<const LogFileInfo*> oldestFirst;
  for (const LogFileInfo& file : files)
    if (file.path != current) oldestFirst.push_back(&file);
  std::stable_sort(oldestFirst.begin(), oldestFirst.end(), [](const LogFileInfo* a, const LogFileInfo* b) {
    // Two files without a date compare as equal, which the sort needs for a valid order.
    if (!a->creationDate) return b->creationDate.has_value();
    return b->creationDate && *a->creationDate < *b->creationDate;
  });
  std::vector<fs::path> deleted;
  for (const LogFileInfo* file : oldestFirst) {
    // With sizes 30, 40 and 50, oldest first, and a limit of 60, the total goes from 120 to 90 to
    // 50, so the first two are picked.
    if (total <= maxTotalSize) break;
    deleted.push_back(file->path);
    total -= file->size.value_or(0);
  }
  return deleted;
}

}  // namespace kivo::plugin_file_log

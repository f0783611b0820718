#include "KitFileSystem/WorkspaceReadFileState.hpp"

#include <sys/stat.h>

#include <ctime>
#include <system_error>

#include "KitFileSystem/WorkspaceFileError.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::kit_file_system {

namespace {

using Clock = std::chrono::system_clock;

std::string dateText(Clock::time_point date) {
  const std::time_t seconds = Clock::to_time_t(date);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return text;
}

}  // namespace

void WorkspaceReadFileState::record(const platform::foundation::UUID& conversationID, const std::string& path,
                                    WorkspaceReadFileSnapshot snapshot) {
  Key key{conversationID, normalizedPath(path)};
  std::lock_guard guard(lock_);
  snapshots_[std::move(key)] = snapshot;
}

std::optional<WorkspaceReadFileSnapshot> WorkspaceReadFileState::snapshot(
    const platform::foundation::UUID& conversationID, const std::string& path) const {
  const Key key{conversationID, normalizedPath(path)};
  std::lock_guard guard(lock_);
  const auto found = snapshots_.find(key);
  if (found == snapshots_.end()) return std::nullopt;
  return found->second;
}

void WorkspaceReadFileState::removeSnapshots(const platform::foundation::UUID& conversationID) {
  std::lock_guard guard(lock_);
  std::erase_if(snapshots_, [&](const auto& entry) { return entry.first.first == conversationID; });
}

void WorkspaceReadFileState::ensureUnchangedSinceRead(const platform::foundation::UUID& conversationID,
                                                      const std::string& path, Clock::time_point current) const {
  const auto read = snapshot(conversationID, path);
  if (!read || current <= read->modificationDate) return;
  throw WorkspaceFileError("File was modified externally after it was last read (read at " +
                           dateText(read->modificationDate) + ", now " + dateText(current) +
                           "). Re-read the file before editing to avoid overwriting external changes.");
}

std::optional<Clock::time_point> WorkspaceReadFileState::modificationDate(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

std::string WorkspaceReadFileState::normalizedPath(const std::string& path) {
  std::string expanded = path;
  if (expanded == "~" || expanded.starts_with("~/")) {
    if (const auto home = platform::paths::homeDirectory()) expanded = home->string() + expanded.substr(1);
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(expanded, error);
  if (error) absolute = expanded;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace kivo::kit_file_system

/*
 * Keeps the modification date seen at each read, and compares it with a later one before an edit.
 * record and snapshot bring the path to one normal form and split it into folder and name, which
 * with the conversation make the key. The lock guards both the folder set and the snapshot map,
 * while the path work on the file system is done before it is taken. Keys point into the folder
 * set, so its texts must outlive them.
 */
#include "KitFileSystem/WorkspaceReadFileState.hpp"

#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>

#include "KitFileSystem/WorkspaceFileError.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::kit_file_system {

namespace {

using Clock = std::chrono::system_clock;

// Formats in UTC and whole seconds, so two dates within one second look the same in the refusal.
std::string dateText(Clock::time_point date) {
  const std::time_t seconds = Clock::to_time_t(date);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return text;
}

// A normalised path split at its last "/": the folder before it and the name after it.
std::pair<std::string_view, std::string_view> folderAndName(std::string_view path) {
  // "/home/a.txt" gives "/home" and "a.txt"; "/a.txt" gives an empty folder and "a.txt".
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

WorkspaceReadFileState::WorkspaceReadFileState() {
  // Snapshots live as long as their conversation: four entries to a bucket keep the bucket array a
  // quarter of its size.
  snapshots_.max_load_factor(4.0f);
}

std::size_t WorkspaceReadFileState::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t hash = std::hash<platform::foundation::UUID>{}(key.conversationID);
  // The folder is hashed by its address, as the key's equality also compares pointers. That works
  // because the set holds each folder text once.
  hash ^= std::hash<const std::string*>{}(key.folder) + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
  hash ^= std::hash<std::string>{}(key.name) + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
  return hash;
}

// The caller must hold lock_. A folder that was never recorded has no snapshots, so the lookup
// ends without adding it to the set.
std::optional<WorkspaceReadFileState::Key> WorkspaceReadFileState::keyOf(
    const platform::foundation::UUID& conversationID, const std::string& normalized) const {
  const auto [folder, name] = folderAndName(normalized);
  const auto known = folders_.find(std::string(folder));
  if (known == folders_.end()) return std::nullopt;
  return Key{conversationID, &*known, std::string(name)};
}

void WorkspaceReadFileState::record(const platform::foundation::UUID& conversationID, const std::string& path,
                                    WorkspaceReadFileSnapshot snapshot) {
  const std::string normalized = normalizedPath(path);
  const auto [folder, name] = folderAndName(normalized);
  std::lock_guard guard(lock_);
  // emplace returns the existing text when the folder is already there. Elements of an
  // unordered_set keep their address when it rehashes, so the pointer stays valid as more folders
  // come in.
  const std::string* shared = &*folders_.emplace(folder).first;
  // A second read of the same file replaces the older date.
  snapshots_.insert_or_assign(Key{conversationID, shared, std::string(name)}, snapshot);
}

std::optional<WorkspaceReadFileSnapshot> WorkspaceReadFileState::snapshot(
    const platform::foundation::UUID& conversationID, const std::string& path) const {
  const std::string normalized = normalizedPath(path);
  std::lock_guard guard(lock_);
  const auto key = keyOf(conversationID, normalized);
  if (!key) return std::nullopt;
  const auto found = snapshots_.find(*key);
  if (found == snapshots_.end()) return std::nullopt;
  return found->second;
}

// Only the snapshots go. The folder texts stay, since keys of other conversations may point at
// them.
void WorkspaceReadFileState::removeSnapshots(const platform::foundation::UUID& conversationID) {
  std::lock_guard guard(lock_);
  std::erase_if(snapshots_, [&](const auto& entry) { return entry.first.conversationID == conversationID; });
}

void WorkspaceReadFileState::ensureUnchangedSinceRead(const platform::foundation::UUID& conversationID,
                                                      const std::string& path, Clock::time_point current) const {
  // snapshot takes the lock itself, and the mutex is not recursive, so this method must not hold
  // it here.
  const auto read = snapshot(conversationID, path);
  // An equal or older date passes: read at 10:00:00, a current date of 10:00:00 is accepted and
  // 10:00:01 is refused.
  if (!read || current <= read->modificationDate) return;
  throw WorkspaceFileError("File was modified externally after it was last read (read at " +
                           dateText(read->modificationDate) + ", now " + dateText(current) +
                           "). Re-read the file before editing to avoid overwriting external changes.");
}

std::optional<Clock::time_point> WorkspaceReadFileState::modificationDate(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // Seconds and nanoseconds are joined first, so a change within the same second still counts as
  // later, as far as the clock's resolution allows.
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

std::string WorkspaceReadFileState::normalizedPath(const std::string& path) {
  std::string expanded = path;
  // Only the caller's own "~" is expanded; "~ann/x" is treated as a relative path. Dropping one
  // character keeps the slash, so "~/x" becomes the home directory followed by "/x".
  if (expanded == "~" || expanded.starts_with("~/")) {
    if (const auto home = platform::paths::homeDirectory()) expanded = home->string() + expanded.substr(1);
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(expanded, error);
  if (error) absolute = expanded;
  // Links are resolved in the part of the path that exists and the rest is appended, so a file not
  // created yet gets a key too. If that fails, for instance on a loop of links, "." and ".." are
  // removed from the text alone.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace kivo::kit_file_system

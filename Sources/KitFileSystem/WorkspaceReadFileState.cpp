#include "KitFileSystem/WorkspaceReadFileState.hpp"

#include <system_error>

#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::kit_file_system {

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

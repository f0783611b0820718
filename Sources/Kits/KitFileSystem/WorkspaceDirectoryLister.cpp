/*
 * Lists a directory as text, one entry per line. Both modes first check that the path names a
 * directory; the flat one then walks it once, while the recursive one works through a queue of
 * paths, so that entries nearer the root come first.
 */
#include "KitFileSystem/WorkspaceDirectoryLister.hpp"

#include <sys/stat.h>

#include <deque>
#include <filesystem>

#include "KitFileSystem/WorkspaceFileError.hpp"
#include "KitFileSystem/WorkspacePathResolver.hpp"
#include "Platform/Paths/PathContainment.hpp"

namespace kivo::kit_file_system {
namespace {

namespace fs = std::filesystem;

// The prefix ends in a slash so that "/a/bc" is not taken as lying below "/a/b". An entry outside
// the root falls back to its bare name.
std::string relativePath(const fs::path& entry, const fs::path& root) {
  const std::string entryPath = platform::paths::standardPath(entry);
  const std::string rootPath = platform::paths::standardPath(root);
  if (entryPath == rootPath) return "";
  const std::string prefix = rootPath == "/" ? "/" : rootPath + "/";
  if (entryPath.starts_with(prefix)) return entryPath.substr(prefix.size());
  return entry.filename().string();
}

// The entry itself, not what a symbolic link names: a link to a directory is listed without "/"
// and not descended into.
bool isDirectoryEntry(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isHidden(const fs::path& path) { return path.filename().string().starts_with("."); }

}  // namespace

WorkspaceDirectoryListing WorkspaceDirectoryLister::list(std::string_view path, bool recursive) const {
  const fs::path root = WorkspacePathResolver::fileURL(path);
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0) throw WorkspaceFileError("Path does not exist: " + root.string());
  if (!S_ISDIR(status.st_mode)) throw WorkspaceFileError("Path is not a directory: " + root.string());

  WorkspaceDirectoryListing listing;
  if (!recursive) {
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) continue;
      std::error_code ignored;
      // This check follows links, so a link to a directory gets its "/" here; when the check
      // fails, the slash is left off.
      listing.output += name + (fs::is_directory(entry.path(), ignored) ? "/" : "") + "\n";
      ++listing.itemCount;
    }
  } else {
    std::deque<fs::path> queue{root};
    while (!queue.empty()) {
      // Tested before the next entry is taken: with a limit of 2, a third entry is still listed,
      // and the note follows only if the queue holds more.
      if (listing.itemCount > maxRecursiveItems) {
        listing.output += "... (Too many files, stopping list)\n";
        listing.truncated = true;
        break;
      }
      const fs::path current = std::move(queue.front());
      queue.pop_front();
      const bool isRoot = current == root;
      // The root is exempt, so a directory whose own name starts with "." can be listed.
      if (!isRoot && isHidden(current)) continue;
      const bool directory = isDirectoryEntry(current);
      if (!isRoot) {
        listing.output += relativePath(current, root) + (directory ? "/" : "") + "\n";
        ++listing.itemCount;
      }
      // The root may be a link to a directory, which lstat does not report as one, so it is opened
      // regardless.
      if (!directory && !isRoot) continue;
      for (const auto& entry : fs::directory_iterator(current)) {
        if (!isHidden(entry.path())) queue.push_back(entry.path());
      }
    }
  }
  if (listing.itemCount == 0) listing.output = "(Empty directory)";
  return listing;
}

}  // namespace kivo::kit_file_system

/*
 * Hides or unhides a batch of items by editing the name lists of their folders. `setHidden` first
 * sorts the input: an item that cannot be handled goes straight to the failures, the rest are
 * grouped by parent folder. `updateFolder` then reads a folder's list, edits its lines in memory
 * and writes it back once; only after a successful write do items count as changed. Both passes
 * add to the same `HiddenChange`, so results come in the order of checks and folders, not in that
 * of the input.
 */
#include "KivoFinder/HiddenFiles.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "KivoFinder/BoundedFile.hpp"
#include "KivoFinder/FinderRequests.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kivo_finder {
namespace {

namespace fs = std::filesystem;

// Splits at "\n" and drops the line ends. A final line end adds no empty line ("a\nb\n" and "a\nb"
// both give two lines), while a blank line in between stays as an empty string, so it survives
// when the lines are written back.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

// The list of a folder as it is now; absent, with the reason, when it cannot be used.
std::optional<std::string> readList(const fs::path& list, FileError& failure) {
  auto read = readBoundedFile(list, maximumHiddenListSize);
  switch (read.outcome) {
    case BoundedFile::Outcome::read:
      return std::move(read.bytes);
    case BoundedFile::Outcome::missing:
      // No list yet counts as an empty one: hiding then creates the file, and unhiding finds
      // nothing to remove and writes nothing.
      return std::string();
    case BoundedFile::Outcome::notRegular:
      failure = FileError{.description = "文件夹里的「.hidden」不是普通文件，无法读写", .code = {}};
      return std::nullopt;
    case BoundedFile::Outcome::tooLarge:
      failure = FileError{.description = "文件夹里的「.hidden」有 " + std::to_string(read.size) + " 字节，超过上限 " +
                                         std::to_string(maximumHiddenListSize) + " 字节",
                          .code = {}};
      return std::nullopt;
    case BoundedFile::Outcome::failed:
      break;
  }
  failure = FileError{.description = read.error.message(), .code = read.error};
  return std::nullopt;
}

// The items are those of one folder, with their names.
void updateFolder(const fs::path& folder, const std::vector<std::pair<fs::path, std::string>>& items, bool hidden,
                  HiddenChange& result) {
  const fs::path list = folder / ".hidden";
  FileError failure;
  const auto text = readList(list, failure);
  if (!text) {
    for (const auto& item : items) result.failures.emplace_back(item.first, failure);
    return;
  }
  std::vector<std::string> lines = splitLines(*text);
  std::vector<fs::path> changed;
  for (const auto& [item, name] : items) {
    const auto found = std::find(lines.begin(), lines.end(), name);
    // The search runs on the lines as edited so far, so an item given twice is added, and reported
    // as changed, only once.
    if (hidden && found == lines.end()) {
      lines.push_back(name);
      changed.push_back(item);
    } else if (!hidden && found != lines.end()) {
      // Removes all copies of the name, not just the one found: a copy left behind would keep the
      // item hidden.
      lines.erase(std::remove(lines.begin(), lines.end(), name), lines.end());
      changed.push_back(item);
    }
  }
  if (changed.empty()) return;
  std::string updated;
  for (const auto& line : lines) updated += line + '\n';
  constexpr auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  std::error_code error;
  platform::paths::writeFileAtomically(list, updated, error, mode);
  if (error) {
    // Only the items whose state was to change are left wrong; the others were already right.
    for (const auto& item : changed) result.failures.emplace_back(item, FileError{error.message(), error});
    return;
  }
  result.changed.insert(result.changed.end(), changed.begin(), changed.end());
}

// Why an item to hide cannot be: it is no longer there (a name in the list would hide whatever is
// created under it later, with nothing to tell why), or cannot be looked at.
std::optional<FileError> missingItem(const fs::path& item) {
  struct stat status {};
  // `lstat` looks at a link itself, so a link whose target is gone can still be hidden.
  if (::lstat(item.c_str(), &status) == 0) return std::nullopt;
  const std::error_code error(errno, std::system_category());
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    return FileError{.description = "已不存在", .code = std::make_error_code(std::errc::no_such_file_or_directory)};
  }
  return FileError{.description = error.message(), .code = error};
}

}  // namespace

HiddenChange setHidden(std::span<const fs::path> items, bool hidden) {
  HiddenChange result;
  std::map<fs::path, std::vector<std::pair<fs::path, std::string>>> byFolder;
  for (const auto& item : items) {
    const fs::path standardized = standardizedPath(item);
    const std::string name = standardized.filename().string();
    // This test has to come first: `name.front()` below needs a name that is not empty.
    if (name.empty() || name == "." || name == "..") {
      result.failures.emplace_back(item, FileError{.description = "不是文件夹中的项目", .code = {}});
    } else if (name.find_first_of("\n\r") != std::string::npos) {
      result.failures.emplace_back(item, FileError{.description = "名称中有换行符，无法写进「.hidden」", .code = {}});
    } else if (!hidden && name.front() == '.') {
      result.failures.emplace_back(item, FileError{.description = "名称以「.」开头的项目总是隐藏的", .code = {}});
    } else if (auto missing = hidden ? missingItem(standardized) : std::nullopt) {
      // Only hiding looks at the item, so the name of one that is gone can still be taken off the
      // list.
      result.failures.emplace_back(item, std::move(*missing));
    } else {
      // The item is kept as the caller spelled it, for the result; the standardized path serves
      // only for the folder and the name.
      byFolder[standardized.parent_path()].emplace_back(item, name);
    }
  }
  for (const auto& [folder, names] : byFolder) updateFolder(folder, names, hidden, result);
  return result;
}

}  // namespace kivo::kivo_finder

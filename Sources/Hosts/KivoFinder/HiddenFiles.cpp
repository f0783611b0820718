#include "KivoFinder/HiddenFiles.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "KivoFinder/FinderRequests.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kivo_finder {
namespace {

namespace fs = std::filesystem;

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

// The items are those of one folder, with their names.
void updateFolder(const fs::path& folder, const std::vector<std::pair<fs::path, std::string>>& items, bool hidden,
                  HiddenChange& result) {
  const fs::path list = folder / ".hidden";
  std::error_code error;
  std::string text;
  if (auto existing = platform::paths::readFile(list, error)) {
    text = std::move(*existing);
  } else if (error != std::errc::no_such_file_or_directory) {
    for (const auto& item : items) result.failures.emplace_back(item.first, FileError{error.message(), error});
    return;
  }
  std::vector<std::string> lines = splitLines(text);
  std::vector<fs::path> changed;
  for (const auto& [item, name] : items) {
    const auto found = std::find(lines.begin(), lines.end(), name);
    if (hidden && found == lines.end()) {
      lines.push_back(name);
      changed.push_back(item);
    } else if (!hidden && found != lines.end()) {
      lines.erase(std::remove(lines.begin(), lines.end(), name), lines.end());
      changed.push_back(item);
    }
  }
  if (changed.empty()) return;
  std::string updated;
  for (const auto& line : lines) updated += line + '\n';
  constexpr auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  error.clear();
  platform::paths::writeFileAtomically(list, updated, error, mode);
  if (error) {
    // Only the items whose state was to change are left wrong; the others were already right.
    for (const auto& item : changed) result.failures.emplace_back(item, FileError{error.message(), error});
    return;
  }
  result.changed.insert(result.changed.end(), changed.begin(), changed.end());
}

}  // namespace

HiddenChange setHidden(std::span<const fs::path> items, bool hidden) {
  HiddenChange result;
  std::map<fs::path, std::vector<std::pair<fs::path, std::string>>> byFolder;
  for (const auto& item : items) {
    const fs::path standardized = standardizedPath(item);
    const std::string name = standardized.filename().string();
    if (name.empty() || name == "." || name == "..") {
      result.failures.emplace_back(item, FileError{.description = "不是文件夹中的项目", .code = {}});
    } else if (name.find_first_of("\n\r") != std::string::npos) {
      result.failures.emplace_back(item, FileError{.description = "名称中有换行符，无法写进「.hidden」", .code = {}});
    } else if (!hidden && name.front() == '.') {
      result.failures.emplace_back(item, FileError{.description = "名称以「.」开头的项目总是隐藏的", .code = {}});
    } else {
      byFolder[standardized.parent_path()].emplace_back(item, name);
    }
  }
  for (const auto& [folder, names] : byFolder) updateFolder(folder, names, hidden, result);
  return result;
}

}  // namespace kivo::kivo_finder

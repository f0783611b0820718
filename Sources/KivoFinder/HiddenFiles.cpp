/*
 * Edits the ".hidden" lists of folders: setHidden sorts the items into names by parent folder, and
 * updateFolder then reads, changes and writes back each folder's list, leaving the file alone when
 * nothing changed.
 */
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

// "a\n\nb\n" gives "a", "" and "b": blank lines survive, and the final newline adds no empty line.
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

void updateFolder(const fs::path& folder, const std::vector<std::string>& names, bool hidden) {
  const fs::path list = folder / ".hidden";
  std::error_code error;
  std::string text;
  if (auto existing = platform::paths::readFile(list, error)) {
    text = std::move(*existing);
  } else if (error != std::errc::no_such_file_or_directory) {
    // A list that exists but cannot be read must not pass for an empty one, or the write below
    // would replace it with the new names alone.
    return;
  }
  std::vector<std::string> lines = splitLines(text);
  bool changed = false;
  for (const auto& name : names) {
    const auto found = std::find(lines.begin(), lines.end(), name);
    if (hidden && found == lines.end()) {
      lines.push_back(name);
      changed = true;
    } else if (!hidden && found != lines.end()) {
      // Removes every repetition of the name; one left over would keep the item hidden.
      lines.erase(std::remove(lines.begin(), lines.end(), name), lines.end());
      changed = true;
    }
  }
  if (!changed) return;
  std::string updated;
  for (const auto& line : lines) updated += line + '\n';
  constexpr auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  platform::paths::writeFileAtomically(list, updated, error, mode);
}

}  // namespace

void setHidden(std::span<const fs::path> items, bool hidden) {
  std::map<fs::path, std::vector<std::string>> byFolder;
  for (const auto& item : items) {
    const fs::path standardized = standardizedPath(item);
    const std::string name = standardized.filename().string();
    // The root "/" has an empty file name, and a line break would split one name into two entries.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\n\r") != std::string::npos) continue;
    byFolder[standardized.parent_path()].push_back(name);
  }
  for (const auto& [folder, names] : byFolder) updateFolder(folder, names, hidden);
}

}  // namespace kivo::kivo_finder

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::kit_file_tree {

// The file operations a file-tree view needs. Stateless; every call is blocking, on the caller's
// thread. Only children() reports an error; every other operation answers a failure with false,
// none or the empty text.
struct FileTreeService {
  FileTreeService() = delete;

  using Date = std::chrono::system_clock::time_point;

  // {".DS_Store", ".git"}: the names a tree leaves out unless told otherwise.
  static const std::set<std::string>& defaultExcludedNames();

  // The folder's entries (hidden ones included) in display order, without the excluded names.
  // Throws std::filesystem::filesystem_error when the folder cannot be listed.
  static std::vector<std::filesystem::path> children(const std::filesystem::path& folder,
                                                     const std::set<std::string>& excluding = defaultExcludedNames());
  // Folders first, then by the current locale's standard order of names: case-insensitive, with
  // runs of digits compared by their value. Names in `excluding` (exact match) are left out.
  static std::vector<std::filesystem::path> sortedForDisplay(const std::vector<std::filesystem::path>& items,
                                                             const std::set<std::string>& excluding);

  // Whether the item itself is a directory (a symbolic link is not followed); false when it
  // cannot be examined.
  static bool isDirectory(const std::filesystem::path& item);
  // "folder.fill" for a directory, else the icon of its extension.
  static std::string iconName(const std::filesystem::path& item);
  // The icon of a file extension, case-insensitively; "doc" for one without an icon of its own.
  static std::string iconNameForExtension(std::string_view extension);
  static std::string displayName(const std::filesystem::path& item);

  static std::optional<Date> modificationDate(const std::filesystem::path& item);
  // The date relative to now in the current locale's short form ("2 hr. ago"); empty for none.
  static std::string relativeDateText(const std::optional<Date>& date);
  static std::string relativeDateText(const std::optional<Date>& date, Date now, const std::string& localeIdentifier);

  // A name is refused when it is empty, "." or "..", or holds "/" (or a NUL byte); a refused name
  // gives none and touches nothing.
  //
  // A new empty file; none when anything is already at the target.
  static std::optional<std::filesystem::path> createFile(const std::filesystem::path& folder, std::string_view name);
  // A new folder, without creating missing parents; none when that fails.
  static std::optional<std::filesystem::path> createFolder(const std::filesystem::path& folder, std::string_view name);
  // The item under a new name in the same folder; none when something is already there.
  static std::optional<std::filesystem::path> rename(const std::filesystem::path& item, std::string_view newName);
  // Moves the item to the user's Trash.
  static bool moveToTrash(const std::filesystem::path& item);
};

}  // namespace kivo::kit_file_tree

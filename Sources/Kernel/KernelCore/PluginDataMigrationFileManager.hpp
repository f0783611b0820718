#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::kernel_core {

// The file operations the data migration uses, so that a test can stand in for the file system.
// Failing operations throw std::filesystem::filesystem_error. `defaultManager()` works on the real
// file system.
class PluginDataMigrationFileManager {
 public:
  struct Item {
    std::filesystem::path path;
    bool isDirectory = false;  // a real directory; a symbolic link is not one, whatever it points to
  };

  virtual ~PluginDataMigrationFileManager() = default;

  static PluginDataMigrationFileManager& defaultManager();

  // Whether anything (a dangling symbolic link included) is at the path.
  virtual bool itemExists(const std::filesystem::path& path) const;
  // Whether a directory is at the path, following symbolic links when `followLinks` is set.
  virtual bool directoryExists(const std::filesystem::path& path, bool followLinks) const;
  // Every entry of a directory, hidden ones included, in the order the system lists them.
  virtual std::vector<Item> contentsOfDirectory(const std::filesystem::path& directory) const;
  // Creates the directory and its missing parents (new ones private to the user); an existing
  // directory is success.
  virtual void createDirectories(const std::filesystem::path& directory) const;
  // Creates one new directory with the permissions of `modelDirectory`; fails when anything exists.
  virtual void createDirectoryLike(const std::filesystem::path& directory,
                                   const std::filesystem::path& modelDirectory) const;
  // Copies a file, or a symbolic link as a link, to a path where nothing exists yet.
  virtual void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Renames `from` to `to` without ever replacing an item at `to` (fails when one exists).
  virtual void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Removes the item and everything below it; a missing item is no error.
  virtual void removeItem(const std::filesystem::path& path) const;
  // Flushes the item to disk: a file's content, or a directory's entries. A symbolic link has
  // nothing of its own to flush (its directory's flush covers it).
  virtual void synchronize(const std::filesystem::path& path) const;
  // The file's bytes; none when it cannot be read.
  virtual std::optional<std::string> contentsOfFile(const std::filesystem::path& file) const;
  // Writes the file completely under a temporary name, then renames it over any file at `file`.
  virtual void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) const;
};

}  // namespace kivo::kernel_core

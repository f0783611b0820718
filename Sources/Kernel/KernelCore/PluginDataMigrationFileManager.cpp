/*
 * Carries out the migration's file operations on the real file system, through std::filesystem,
 * the platform path helpers and direct system calls where refusing an existing target or flushing
 * to disk matters. The methods share no state. A copy is built from several of them: create or
 * copy under a temporary name, synchronize, then moveItem to the final name, with removeItem
 * clearing up after a failure.
 */
#include "KernelCore/PluginDataMigrationFileManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kernel_core {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& first, std::error_code error) {
  throw fs::filesystem_error(what, first, error);
}

[[noreturn]] void fail(const char* what, const fs::path& first, const fs::path& second, std::error_code error) {
  throw fs::filesystem_error(what, first, second, error);
}

}  // namespace

PluginDataMigrationFileManager& PluginDataMigrationFileManager::defaultManager() {
  // Built on first use; one instance can serve every caller because the class has no data members.
  static PluginDataMigrationFileManager manager;
  return manager;
}

bool PluginDataMigrationFileManager::itemExists(const fs::path& path) const {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link counts as present. A status that
  // cannot be read gives false.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool PluginDataMigrationFileManager::directoryExists(const fs::path& path, bool followLinks) const {
  std::error_code error;
  const fs::file_status status = followLinks ? fs::status(path, error) : fs::symlink_status(path, error);
  return !error && status.type() == fs::file_type::directory;
}

std::vector<PluginDataMigrationFileManager::Item> PluginDataMigrationFileManager::contentsOfDirectory(
    const fs::path& directory) const {
  std::vector<Item> items;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    // is_directory() follows links, so the second test is what keeps a link to a directory from
    // being descended into. The full list is gathered before returning, so callers may remove
    // entries while they walk it.
    items.push_back(Item{entry.path(), entry.is_directory() && !entry.is_symlink()});
  }
  return items;
}

void PluginDataMigrationFileManager::createDirectories(const fs::path& directory) const {
  platform::paths::createDirectories(directory);
}

void PluginDataMigrationFileManager::createDirectoryLike(const fs::path& directory,
                                                         const fs::path& modelDirectory) const {
  std::error_code error;
  const fs::perms mode = fs::status(modelDirectory, error).permissions();
  if (error) fail("cannot read the permissions of", modelDirectory, error);
  // mkdir fails with EEXIST on a taken name, whereas std::filesystem::create_directory accepts an
  // existing directory. The new directory starts out private to the user.
  if (::mkdir(directory.c_str(), 0700) != 0)
    fail("cannot create directory", directory, {errno, std::generic_category()});
  // Set separately because the umask narrows mkdir's mode but not this call: a 0775 model gives
  // 0775 even under umask 077.
  fs::permissions(directory, mode & fs::perms::mask, error);
  if (error) fail("cannot set the permissions of", directory, error);
}

void PluginDataMigrationFileManager::copyFile(const fs::path& from, const fs::path& to) const {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(from, error);
  if (error) fail("cannot copy", from, to, error);
  if (fs::is_symlink(status)) {
    fs::copy_symlink(from, to);
  } else if (fs::is_regular_file(status)) {
    // With no copy option set, an existing target is an error and is not overwritten.
    fs::copy_file(from, to, fs::copy_options::none);
  } else {
    fail("cannot copy an item that is neither a file nor a link", from, to,
         std::make_error_code(std::errc::not_supported));
  }
}

void PluginDataMigrationFileManager::moveItem(const fs::path& from, const fs::path& to) const {
  // A plain rename would silently replace an existing file; with this flag the kernel checks and
  // renames in one step, failing with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int code = errno;
  if (code != EINVAL && code != ENOSYS) fail("cannot move", from, to, {code, std::generic_category()});
  // A file system without the no-replace rename: refuse a taken name, then rename.
  if (itemExists(to)) fail("cannot move", from, to, std::make_error_code(std::errc::file_exists));
  fs::rename(from, to);
}

void PluginDataMigrationFileManager::removeItem(const fs::path& path) const {
  std::error_code error;
  fs::remove_all(path, error);
  // remove_all already treats a missing path as success; the extra test also tolerates an item
  // that vanishes during removal.
  if (error && error != std::errc::no_such_file_or_directory) fail("cannot remove", path, error);
}

void PluginDataMigrationFileManager::synchronize(const fs::path& path) const {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) fail("cannot flush", path, {errno, std::generic_category()});
  // Opening a link with O_NOFOLLOW would fail, so links leave here.
  if (S_ISLNK(status.st_mode)) return;
  // Read-only access is enough for fsync and is the only way to open a directory. O_NONBLOCK keeps
  // the open from waiting on a FIFO.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) fail("cannot flush", path, {errno, std::generic_category()});
  // File systems that cannot flush an item say EINVAL; there is nothing more to do on them.
  const bool flushed = ::fsync(descriptor) == 0 || errno == EINVAL;
  // Saved before close, which may overwrite errno.
  const int code = errno;
  ::close(descriptor);
  if (!flushed) fail("cannot flush", path, {code, std::generic_category()});
}

std::optional<std::string> PluginDataMigrationFileManager::contentsOfFile(const fs::path& file) const {
  std::error_code error;
  auto bytes = platform::paths::readFile(file, error);
  if (error) return std::nullopt;
  return bytes;
}

void PluginDataMigrationFileManager::writeFileAtomically(const fs::path& file, std::string_view bytes) const {
  platform::paths::writeFileAtomically(file, bytes);
}

}  // namespace kivo::kernel_core

/*
 * Resolves per-user directories from environment variables, with the password database and the
 * system temporary folder to fall back on. The data, cache and preferences roots are only
 * computed, while the temporary directory is also created and checked on disk. For that one, a
 * candidate path is chosen first, then made and verified, and a process-wide table guarded by a
 * mutex supplies a replacement when verification fails.
 */
#include "Platform/Paths/StandardDirectories.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace kivo::platform::paths {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails this test too, as its first character is the terminating NUL, so empty
  // and relative values count as unset.
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

// `belowHome` must be relative: joining an absolute path with `/` would discard the home
// directory.
std::optional<fs::path> xdgDirectory(const char* variable, const char* belowHome) {
  if (auto value = absoluteVariable(variable)) return value;
  if (auto home = homeDirectory()) return *home / belowHome;
  return std::nullopt;
}

// The mask covers the low six permission bits: mode 0700 passes, 0750 fails on its group bits. The
// owner's own bits are not looked at here.
bool isPrivateTo(const struct stat& status, uid_t uid) {
  return S_ISDIR(status.st_mode) && status.st_uid == uid && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Opens `directory` without following a final symbolic link and accepts it only when it is a
// directory of `uid` that nobody else may use. A directory this process has just created gets
// mode 0700 first, whatever the umask left it with.
bool verifyPrivateDirectory(const fs::path& directory, uid_t uid, bool justCreated) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // mkdir's mode is reduced by the umask (a umask of 0200 leaves 0500), so the owner's bits are
  // put back. Working on the descriptor keeps the change and the check below on the same
  // directory.
  if (justCreated) ::fchmod(fd, S_IRWXU);
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0 && isPrivateTo(status, uid);
  ::close(fd);
  return ok;
}

bool preparePrivateDirectory(const fs::path& directory, uid_t uid) {
  bool created = ::mkdir(directory.c_str(), S_IRWXU) == 0;
  // EEXIST also covers a file or a symbolic link of that name; the verification that follows turns
  // those down.
  if (!created && errno != EEXIST) return false;
  return verifyPrivateDirectory(directory, uid, created);
}

std::optional<fs::path> usableRuntimeDirectory(uid_t uid) {
  auto runtime = absoluteVariable("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  struct stat status {};
  if (::stat(runtime->c_str(), &status) != 0 || !isPrivateTo(status, uid)) return std::nullopt;
  // A directory of mode 0500 passes the privacy check, yet nothing could be created in it.
  if ((status.st_mode & S_IRWXU) != S_IRWXU) return std::nullopt;
  return runtime;
}

fs::path temporaryBase() {
  if (auto tmpdir = absoluteVariable("TMPDIR")) {
    struct stat status {};
    if (::stat(tmpdir->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return *tmpdir;
  }
  return "/tmp";
}

// Fresh directories made in place of a candidate that failed its check, one per candidate. The table is
// never destroyed: a thread still at work as the program exits may ask for one after the exit handlers ran.
fs::path fallbackDirectory(const fs::path& candidate, uid_t uid) {
  static std::mutex mutex;
  static auto& fallbacks = *new std::map<fs::path, fs::path>();
  // Held until the new directory is recorded, so threads asking for the same candidate at once get
  // the same replacement.
  std::lock_guard lock(mutex);
  if (auto found = fallbacks.find(candidate); found != fallbacks.end()) {
    // A replacement deleted in the meantime is made again under its old name; one that no longer
    // passes is forgotten and a new one made.
    if (preparePrivateDirectory(found->second, uid)) return found->second;
    fallbacks.erase(found);
  }
  std::string pattern = candidate.string() + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    std::error_code error(errno, std::generic_category());
    throw fs::filesystem_error("cannot create a private temporary directory", candidate, error);
  }
  fs::path fresh(buffer.data());
  if (!verifyPrivateDirectory(fresh, uid, true)) {
    throw fs::filesystem_error("cannot create a private temporary directory", fresh,
                               std::make_error_code(std::errc::permission_denied));
  }
  fallbacks[candidate] = fresh;
  return fresh;
}

}  // namespace

std::optional<fs::path> homeDirectory() {
  if (auto home = absoluteVariable("HOME")) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* result = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles, for example from 16384 to 32768
  // bytes. The entry's strings point into this buffer, hence the path is built before returning.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (result == nullptr || result->pw_dir == nullptr || *result->pw_dir != '/') return std::nullopt;
  return fs::path(result->pw_dir);
}

std::optional<fs::path> applicationSupportDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> cachesDirectory() { return xdgDirectory("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> preferencesDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }

fs::path temporaryDirectory() {
  // New directories belong to the effective user, so ownership is compared with that id.
  const uid_t uid = ::geteuid();
  fs::path candidate;
  if (auto runtime = usableRuntimeDirectory(uid)) {
    candidate = *runtime / "kivo";
  } else {
    candidate = temporaryBase() / ("kivo-" + std::to_string(uid));
  }
  if (preparePrivateDirectory(candidate, uid)) return candidate;
  return fallbackDirectory(candidate, uid);
}

}  // namespace kivo::platform::paths

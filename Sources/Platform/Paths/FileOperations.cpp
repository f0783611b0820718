#include "Platform/Paths/FileOperations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace kivo::platform::paths {
namespace {

namespace fs = std::filesystem;

std::error_code lastError() { return {errno, std::generic_category()}; }

// Closes a descriptor when the scope ends, unless it was already closed by hand.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the result, which for a written file can carry a late write error.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

constexpr std::size_t temporaryDigits = 12;
// A temporary file older than this that no writer holds locked was left by a write that never ended.
constexpr std::time_t staleTemporaryAge = 60;

// What the names of every temporary file of `target` begin with.
std::string temporaryPrefix(const std::string& target) { return "." + target.substr(0, 200) + ".tmp-"; }

std::string temporaryName(const std::string& target) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string name = temporaryPrefix(target);
  std::uint64_t value = generator();
  for (std::size_t i = 0; i < temporaryDigits; ++i, value >>= 4) name.push_back(digits[value & 0xF]);
  return name;
}

bool isTemporaryName(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + temporaryDigits || !entry.starts_with(prefix)) return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporary files of `name` in `directory` that a write which never ended left there:
// regular files of this user, unchanged for a while and locked by no writer (a writer holds its
// temporary file locked until the rename, and a killed one holds nothing). True when none is left.
bool removeStaleTemporaries(int directory, const std::string& name) {
  const std::string prefix = temporaryPrefix(name);
  std::vector<std::string> candidates;
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return false;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (isTemporaryName(entry->d_name, prefix)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  const std::time_t now = std::time(nullptr);
  bool clean = true;
  for (const auto& candidate : candidates) {
    Descriptor file(::openat(directory, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || now - status.st_mtime < staleTemporaryAge ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::unlinkat(directory, candidate.c_str(), 0) != 0) {
      clean = false;
    }
  }
  return clean;
}

// removeStaleTemporaries once per target and process: a write of this process that fails removes
// its own temporary file, so only one of an ended process (or one still young or locked at the
// look, which is looked for again) can be there. Reading the folder costs in proportion to its size
// (a folder of 100 000 entries: tens of milliseconds). Targets are known by their folder's device
// and inode and their name; the record is forgotten whole beyond 4 096 targets.
void removeStaleTemporariesOnce(int directory, const std::string& name) {
  struct stat folder {};
  if (::fstat(directory, &folder) != 0) return;
  using Target = std::tuple<dev_t, ino_t, std::string>;
  static std::mutex lock;
  // Never destroyed: a write on another thread may still come here while the process exits.
  static auto& looked = *new std::set<Target>();
  Target target{folder.st_dev, folder.st_ino, name};
  {
    const std::lock_guard guard(lock);
    if (looked.contains(target)) return;
  }
  if (!removeStaleTemporaries(directory, name)) return;
  const std::lock_guard guard(lock);
  if (looked.size() >= 4096) looked.clear();
  looked.insert(std::move(target));
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The file a write of `file` lands in: a symbolic link at `file` (or a chain of them) is followed
// to the file it names, which need not exist yet, so that the link itself stays in place.
fs::path finalTarget(const fs::path& file, std::error_code& error) {
  fs::path current = file;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      error = lastError();
      return {};
    }
    if (static_cast<std::size_t>(length) == target.size()) {
      error = std::make_error_code(std::errc::filename_too_long);
      return {};
    }
    target.resize(static_cast<std::size_t>(length));
    const fs::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return {};
}

std::string utcTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

void createDirectories(const fs::path& directory, std::error_code& error) {
  error.clear();
  if (directory.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return;
  }
  // The folders that are missing, found from the end of the path: the existing ones above them
  // are left alone (not even asked to be made again).
  struct stat status {};
  std::vector<fs::path> missing;
  for (fs::path current = directory.has_filename() ? directory : directory.parent_path();;) {
    if (::stat(current.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return;
      }
      break;
    }
    if (errno != ENOENT) {
      error = lastError();
      return;
    }
    missing.push_back(current);
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) break;
    current = std::move(parent);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    const fs::path& current = *level;
    if (::mkdir(current.c_str(), S_IRWXU) == 0) {
      if (::chmod(current.c_str(), S_IRWXU) != 0) {
        error = lastError();
        return;
      }
    } else if (errno == EEXIST) {
      if (::stat(current.c_str(), &status) != 0) {
        error = lastError();
        return;
      }
      if (!S_ISDIR(status.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return;
      }
    } else {
      error = lastError();
      return;
    }
  }
}

void createDirectories(const fs::path& directory) {
  std::error_code error;
  createDirectories(directory, error);
  if (error) throw fs::filesystem_error("cannot create directory", directory, error);
}

void writeFileAtomically(const fs::path& requested, std::string_view bytes, std::error_code& error, fs::perms mode,
                         ExistingTarget existingTarget) {
  error.clear();
  const bool keep = existingTarget != ExistingTarget::replace;
  const fs::path file = existingTarget == ExistingTarget::keep ? finalTarget(requested, error) : requested;
  if (error) return;
  const std::string name = file.filename().string();
  if (name.empty() || name == "." || name == "..") {
    error = std::make_error_code(std::errc::is_a_directory);
    return;
  }
  const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
  Descriptor directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) {
    error = lastError();
    return;
  }

  // An existing file keeps its permission bits and, where the system lets us, its owner and group.
  mode_t permissions = static_cast<mode_t>(mode) & 07777;
  struct stat existing {};
  const bool found = ::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (found && S_ISLNK(existing.st_mode) && existingTarget == ExistingTarget::refuseLink) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return;
  }
  const bool replacesFile = keep && found && S_ISREG(existing.st_mode);
  if (replacesFile) permissions = existing.st_mode & 07777;
  removeStaleTemporariesOnce(directory.get(), name);

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporaryName(name);
    fd = ::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = lastError();
    return;
  }
  Descriptor output(fd);
  // Held until the descriptor closes: the mark of a write in progress (see removeStaleTemporaries).
  (void)::flock(output.get(), LOCK_EX);
  if (replacesFile && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
    // Not permitted for a file of another user (or a group we are not in): it then becomes ours.
    (void)::fchown(output.get(), existing.st_uid, existing.st_gid);
  }
  const bool written = writeAll(output.get(), bytes.data(), bytes.size()) && ::fchmod(output.get(), permissions) == 0 &&
                       ::fsync(output.get()) == 0 && output.close();
  if (!written || ::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
    error = lastError();
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    return;
  }
  // The rename is only durable once the directory is on disk too. File systems that cannot flush
  // a directory say EINVAL; there is nothing more to do on them.
  if (::fsync(directory.get()) != 0 && errno != EINVAL) error = lastError();
}

void writeFileAtomically(const fs::path& file, std::string_view bytes, fs::perms mode, ExistingTarget existing) {
  std::error_code error;
  writeFileAtomically(file, bytes, error, mode, existing);
  if (error) throw fs::filesystem_error("cannot write file", file, error);
}

void writeFileAtomically(const fs::path& file, std::span<const std::byte> bytes, std::error_code& error, fs::perms mode,
                         ExistingTarget existing) {
  writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, mode,
                      existing);
}

void writeFileAtomically(const fs::path& file, std::span<const std::byte> bytes, fs::perms mode,
                         ExistingTarget existing) {
  writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode,
                      existing);
}

std::optional<std::string> readFile(const fs::path& file, std::error_code& error) {
  error.clear();
  Descriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) {
    error = lastError();
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(input.get(), &status) != 0) {
    error = lastError();
    return std::nullopt;
  }
  std::string content;
  if (S_ISREG(status.st_mode) && status.st_size > 0) content.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t count = ::read(input.get(), chunk, sizeof chunk);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      error = lastError();
      return std::nullopt;
    }
    content.append(chunk, static_cast<std::size_t>(count));
  }
  return content;
}

std::string readFile(const fs::path& file) {
  std::error_code error;
  auto content = readFile(file, error);
  if (!content) throw fs::filesystem_error("cannot read file", file, error);
  return std::move(*content);
}

namespace {

// Renames `file` to "<name><label><UTC time>" in its directory, "-<n>" appended while that name is
// taken; never replaces a file.
fs::path renameAside(const fs::path& file, std::string_view label, std::error_code& error) {
  error.clear();
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) {
    error = lastError();
    return {};
  }
  const std::string base = file.filename().string() + std::string(label) + utcTimestamp();
  int failure = EEXIST;
  for (int counter = 0; counter < 1000 && failure == EEXIST; ++counter) {
    fs::path aside = file.parent_path() / (counter == 0 ? base : base + "-" + std::to_string(counter));
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    failure = errno;
    if (failure == EINVAL) {
      // The file system cannot rename without replacing: test for the name first.
      if (::lstat(aside.c_str(), &status) == 0) {
        failure = EEXIST;
      } else if (::rename(file.c_str(), aside.c_str()) == 0) {
        return aside;
      } else {
        failure = errno;
      }
    }
  }
  error = std::error_code(failure, std::generic_category());
  return {};
}

}  // namespace

fs::path moveAside(const fs::path& file, std::error_code& error) { return renameAside(file, ".corrupt-", error); }

fs::path moveAside(const fs::path& file) {
  std::error_code error;
  auto aside = moveAside(file, error);
  if (error) throw fs::filesystem_error("cannot move file aside", file, error);
  return aside;
}

fs::path copyAside(const fs::path& file, std::error_code& error, UnreadableFile unreadable) {
  const auto bytes = readFile(file, error);
  if (!bytes) {
    if (unreadable == UnreadableFile::moveAside && error != std::errc::no_such_file_or_directory) {
      return renameAside(file, ".bak-", error);
    }
    return {};
  }
  const std::string base = file.filename().string() + ".bak-" + utcTimestamp();
  for (int counter = 0; counter < 1000; ++counter) {
    fs::path copy = file.parent_path() / (counter == 0 ? base : base + "-" + std::to_string(counter));
    Descriptor fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      error = lastError();
      return {};
    }
    if (!writeAll(fd.get(), bytes->data(), bytes->size()) || ::fsync(fd.get()) != 0 || !fd.close()) {
      error = lastError();
      ::unlink(copy.c_str());
      return {};
    }
    return copy;
  }
  error = std::make_error_code(std::errc::file_exists);
  return {};
}

fs::path copyAside(const fs::path& file, UnreadableFile unreadable) {
  std::error_code error;
  auto copy = copyAside(file, error, unreadable);
  if (error) throw fs::filesystem_error("cannot copy file aside", file, error);
  return copy;
}

std::optional<std::int64_t> availableCapacity(const fs::path& path) noexcept {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  const unsigned long long unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  const unsigned long long blocks = volume.f_bavail;
  constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  if (unit != 0 && blocks > largest / unit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(blocks * unit);
}

}  // namespace kivo::platform::paths

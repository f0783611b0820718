/*
 * Reads a path's type, size and times with one statx call and converts them to FileAttributes.
 */
#include "Platform/Paths/FileAttributes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kivo::platform::paths {

namespace {

std::chrono::system_clock::time_point timePoint(const struct statx_timestamp& stamp) {
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(stamp.tv_sec) + nanoseconds(stamp.tv_nsec)));
}

}  // namespace

std::optional<FileAttributes> fileAttributes(const std::filesystem::path& path, LinkHandling links,
                                             std::error_code& error) noexcept {
  error.clear();
  struct statx info {};
  // Only LinkHandling::entry describes a symbolic link itself; otherwise statx follows it and
  // reports the target, so the symbolicLink branch is not reached.
  const int flags = links == LinkHandling::entry ? AT_SYMLINK_NOFOLLOW : 0;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0) {
    error = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  FileAttributes attributes;
  // Other kinds, such as sockets or devices, match no branch and keep the default type.
  if (S_ISREG(info.stx_mode)) {
    attributes.type = FileAttributes::Type::regular;
  } else if (S_ISDIR(info.stx_mode)) {
    attributes.type = FileAttributes::Type::directory;
  } else if (S_ISLNK(info.stx_mode)) {
    attributes.type = FileAttributes::Type::symbolicLink;
  }
  attributes.size = info.stx_size;
  if (info.stx_mask & STATX_MTIME) attributes.modifiedAt = timePoint(info.stx_mtime);
  // Not every filesystem records a birth time. The mask tells whether statx filled it in; without
  // the bit, createdAt keeps its default.
  if (info.stx_mask & STATX_BTIME) attributes.createdAt = timePoint(info.stx_btime);
  return attributes;
}

}  // namespace kivo::platform::paths

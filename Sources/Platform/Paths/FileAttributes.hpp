#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kivo::platform::paths {

// What the file system reports about one entry.
struct FileAttributes {
  enum class Type { regular, directory, symbolicLink, other };

  Type type = Type::other;
  std::uint64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> modifiedAt;
  // The creation (birth) time where the file system records one.
  std::optional<std::chrono::system_clock::time_point> createdAt;
};

// Whether the attributes are those of the entry itself (a symbolic link is reported as a link) or
// of what a link leads to.
enum class LinkHandling { entry, target };

// The attributes of `path`; absent with `error` set when nothing can be read there (a missing path
// is std::errc::no_such_file_or_directory).
std::optional<FileAttributes> fileAttributes(const std::filesystem::path& path, LinkHandling links,
                                             std::error_code& error) noexcept;

}  // namespace kivo::platform::paths

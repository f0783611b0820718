#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

// File operations with the guarantees the stores rely on. As in std::filesystem, each operation
// comes in two forms: one that reports failure through a std::error_code argument (only running
// out of memory throws), and one that throws std::filesystem::filesystem_error carrying the path.
namespace kivo::platform::paths {

// The mode of new files written by writeFileAtomically unless the caller gives another.
inline constexpr std::filesystem::perms defaultFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates `directory` and every missing parent. Every directory this call creates gets mode 0700,
// whatever the umask; directories that already exist are left as they are. An existing directory
// is success; an existing non-directory anywhere on the path is an error.
void createDirectories(const std::filesystem::path& directory);
void createDirectories(const std::filesystem::path& directory, std::error_code& error);

// What an atomic write does with what is already at the target path.
enum class ExistingTarget {
  // For files the user keeps (documents, settings): a symbolic link is followed and the file it
  // names is replaced, from a temporary file in that file's own directory, so the link stays; a file
  // that exists keeps its permission bits (and its owner and group where the system allows).
  keep,
  // For private files in a place someone else could plant something: whatever is at the path (a
  // symbolic link, a file of any mode or owner) is replaced by a new file of this process with
  // exactly the given mode; a link is never followed.
  replace,
  // For files a path from outside names: a file that exists keeps its permission bits as with
  // `keep`, but a symbolic link at the path is refused (std::errc::too_many_symbolic_link_levels),
  // neither followed nor replaced.
  refuseLink,
};

// Replaces the file at `file` with `bytes` so that a reader sees the old content or the new,
// never a mix: the bytes go to a fresh temporary file ".<name>.tmp-<12 hex digits>" in the target's
// directory (created exclusively, never through a symbolic link, and locked while it is written),
// which is flushed to disk, renamed over the target, after which the directory is flushed too. On
// any failure the temporary file is removed and the target is untouched. Temporary files of the same
// target left by a write that never ended (a killed process) are removed: those of ours no writer
// holds locked and unchanged for a minute, looked for at the process's first write of the target
// (and at its next ones while one is left). A new file gets exactly `mode`; see ExistingTarget for
// what is there already. The parent directory must exist. A failure to flush the directory after
// the rename is still reported, although the new content is then in place.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         std::filesystem::perms mode = defaultFileMode, ExistingTarget existing = ExistingTarget::keep);
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::error_code& error,
                         std::filesystem::perms mode = defaultFileMode, ExistingTarget existing = ExistingTarget::keep);
void writeFileAtomically(const std::filesystem::path& file, std::span<const std::byte> bytes,
                         std::filesystem::perms mode = defaultFileMode, ExistingTarget existing = ExistingTarget::keep);
void writeFileAtomically(const std::filesystem::path& file, std::span<const std::byte> bytes, std::error_code& error,
                         std::filesystem::perms mode = defaultFileMode, ExistingTarget existing = ExistingTarget::keep);

// The whole content of a file. The non-throwing form gives absent and sets `error` on failure
// (a missing file is std::errc::no_such_file_or_directory).
std::string readFile(const std::filesystem::path& file);
std::optional<std::string> readFile(const std::filesystem::path& file, std::error_code& error);

// Renames a file the system cannot read out of the way, so that it can be rebuilt without losing
// what was there: the new name is "<name>.corrupt-<UTC time as YYYYMMDDTHHMMSSZ>" in the same
// directory, with "-<n>" appended when that name is taken (an existing file is never replaced).
// Returns the new path; the non-throwing form returns an empty path on failure.
std::filesystem::path moveAside(const std::filesystem::path& file);
std::filesystem::path moveAside(const std::filesystem::path& file, std::error_code& error);

// Keeps a copy of a file that is about to be replaced although it could not be read: its bytes go
// to "<name>.bak-<UTC time as YYYYMMDDTHHMMSSZ>" in the same directory ("-<n>" appended when that
// name is taken; an existing file is never replaced), mode 0600, flushed to disk. Returns the copy's
// path; the non-throwing form returns an empty path on failure. With `UnreadableFile::moveAside`, a
// file that exists but cannot be read is renamed to that name instead, so that what replaces it
// does not destroy it.
enum class UnreadableFile { fail, moveAside };
std::filesystem::path copyAside(const std::filesystem::path& file, UnreadableFile unreadable = UnreadableFile::fail);
std::filesystem::path copyAside(const std::filesystem::path& file, std::error_code& error,
                                UnreadableFile unreadable = UnreadableFile::fail);

// Bytes available to an unprivileged user on the volume holding the existing file or directory
// `path`; absent when the path does not exist or the volume cannot be measured.
std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path) noexcept;

}  // namespace kivo::platform::paths

#include "ProviderMessage/UserAttachmentSnapshotStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::provider_message {

namespace {

namespace fs = std::filesystem;

bool isSafeNameCharacter(char32_t scalar) {
  return (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z') ||
         (scalar >= U'0' && scalar <= U'9') || scalar == U'.' || scalar == U'_' || scalar == U'-';
}

// The last component of a path text, as a file name is taken from it: trailing slashes do not
// count ("a/b/" gives "b").
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// A directory of the current user that nobody else may write into: only then can the names in it
// be trusted not to change under us.
bool isPrivateDirectory(const fs::path& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether `file` is already a regular file of the current user, writable by nobody else, holding
// exactly `bytes`. Never follows a symbolic link and never blocks on a special file.
bool holdsExactly(const fs::path& file, std::string_view bytes) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  bool same = false;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
      (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && static_cast<std::size_t>(status.st_size) == bytes.size()) {
    std::string content(bytes.size(), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
      const ssize_t count = ::read(descriptor, content.data() + filled, content.size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      filled += static_cast<std::size_t>(count);
    }
    char extra = 0;
    same = filled == content.size() && content == bytes && ::read(descriptor, &extra, 1) == 0;
  }
  ::close(descriptor);
  return same;
}

}  // namespace

fs::path UserAttachmentSnapshotStore::defaultDirectory() {
  try {
    return platform::paths::temporaryDirectory() / std::string(folderName);
  } catch (const fs::filesystem_error&) {
    return {};
  }
}

std::optional<std::string> UserAttachmentSnapshotStore::snapshotFileName(const UserFileAttachment& attachment) {
  const std::string_view component = lastPathComponent(attachment.fileName);
  if (component.empty() || component == "." || component == "..") return std::nullopt;
  std::string name = attachment.id.uuidString() + "-";
  for (std::size_t offset = 0; offset < component.size();) {
    const platform::unicode::DecodedScalar scalar = platform::unicode::decodeUTF8(component, offset);
    name += scalar.valid && isSafeNameCharacter(scalar.value) ? static_cast<char>(scalar.value) : '_';
    offset += scalar.length;
  }
  return name;
}

std::optional<fs::path> UserAttachmentSnapshotStore::materialize(const UserFileAttachment& attachment,
                                                                 const fs::path& folder) {
  if (!attachment.base64Data) return std::nullopt;
  const std::optional<platform::foundation::Bytes> bytes = platform::foundation::base64Decode(*attachment.base64Data);
  if (!bytes) return std::nullopt;
  const std::optional<std::string> name = snapshotFileName(attachment);
  if (!name || folder.empty() || !folder.is_absolute()) return std::nullopt;

  std::error_code error;
  platform::paths::createDirectories(folder, error);
  if (error || !isPrivateDirectory(folder)) return std::nullopt;

  const fs::path location = folder / *name;
  const std::string_view content = platform::foundation::asText(*bytes);
  if (holdsExactly(location, content)) return location;
  // A fresh file, created exclusively and without following links, renamed over whatever is there.
  platform::paths::writeFileAtomically(location, content, error, platform::paths::defaultFileMode,
                                       platform::paths::ExistingTarget::replace);
  if (error) return std::nullopt;
  return location;
}

}  // namespace kivo::provider_message

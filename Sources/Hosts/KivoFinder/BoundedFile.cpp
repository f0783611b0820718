/*
 * Reads a whole regular file into memory unless it exceeds a limit. The size is checked on the
 * open descriptor and again by counting the bytes read, since the file may grow in between. Bytes
 * are handed back only after a complete read.
 */
#include "KivoFinder/BoundedFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kivo::kivo_finder {

BoundedFile readBoundedFile(const std::filesystem::path& file, std::uintmax_t limit) {
  BoundedFile result;
  // Non-blocking mode keeps the open from waiting for a writer when the path is a FIFO, which the
  // type check then turns away.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    result.error = std::error_code(errno, std::system_category());
    result.outcome = errno == ENOENT ? BoundedFile::Outcome::missing : BoundedFile::Outcome::failed;
    return result;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    result.error = std::error_code(errno, std::system_category());
  } else if (!S_ISREG(status.st_mode)) {
    result.outcome = BoundedFile::Outcome::notRegular;
  } else if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    result.outcome = BoundedFile::Outcome::tooLarge;
    result.size = static_cast<std::uintmax_t>(status.st_size);
  } else {
    // Up to one byte more than the limit, which tells a file that grew since the look at its size.
    std::string& bytes = result.bytes;
    // With a limit of 100 and a size of 40 the buffer has 41 bytes, so the read that reports the
    // end needs no growth.
    bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(status.st_size, limit) + 1));
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        if (filled > limit) break;
        // In that example a growing file takes the buffer from 41 to 82 and then 101 bytes, where
        // the limit is passed.
        bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(limit + 1, filled * 2)));
      }
      const ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) result.error = std::error_code(errno, std::system_category());
      if (count <= 0) break;
      filled += static_cast<std::size_t>(count);
    }
    if (result.error) {
      bytes.clear();
    } else if (filled > limit) {
      result.outcome = BoundedFile::Outcome::tooLarge;
      // This is the count read so far, not the file's full size.
      result.size = filled;
      bytes.clear();
    } else {
      bytes.resize(filled);
      result.outcome = BoundedFile::Outcome::read;
    }
  }
  ::close(descriptor);
  return result;
}

}  // namespace kivo::kivo_finder

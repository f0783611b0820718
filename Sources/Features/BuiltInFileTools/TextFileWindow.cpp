#include "BuiltInFileTools/TextFileWindow.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::built_in_file_tools {
namespace {

using kit_agent_tool::ToolExecutionError;

constexpr std::size_t chunkBytes = 1 << 20;

ToolExecutionError failure(std::string reason) {
  return ToolExecutionError::executionFailed("read_file", std::move(reason));
}

ToolExecutionError readingFailure(const std::string& path, const std::string& description) {
  return failure("Error reading file: " + path + ": " + description);
}

ToolExecutionError systemFailure(const std::string& path, int error) {
  return readingFailure(path, std::system_category().message(error));
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int get() const noexcept { return descriptor_; }

 private:
  int descriptor_;
};

// A regular file opened for reading. The open does not block on a FIFO, and anything but a
// regular file is refused before a byte is read.
FileDescriptor openRegularFile(const std::string& path, struct stat& status) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const int descriptor = file.get();
  if (descriptor < 0) throw systemFailure(path, errno);
  if (::fstat(descriptor, &status) != 0) throw systemFailure(path, errno);
  if (S_ISDIR(status.st_mode)) throw systemFailure(path, EISDIR);
  if (!S_ISREG(status.st_mode)) throw readingFailure(path, "Not a regular file");
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) throw systemFailure(path, errno);
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

// Checks UTF-8 across chunk borders: a sequence cut by the end of one chunk is completed with the
// start of the next.
class UTF8StreamCheck {
 public:
  void feed(std::string_view chunk) {
    if (!valid_) return;
    if (!pending_.empty()) {
      const std::size_t wanted = sequenceLength(static_cast<unsigned char>(pending_[0]));
      const std::size_t taken = std::min(wanted - pending_.size(), chunk.size());
      pending_.append(chunk.substr(0, taken));
      chunk.remove_prefix(taken);
      if (pending_.size() < wanted) return;
      if (!platform::unicode::isValidUTF8(pending_)) {
        valid_ = false;
        return;
      }
      pending_.clear();
    }
    const std::size_t cut = incompleteTail(chunk);
    if (!platform::unicode::isValidUTF8(chunk.substr(0, cut))) {
      valid_ = false;
      return;
    }
    pending_.assign(chunk.substr(cut));
  }

  // True when everything fed is valid and no sequence is left open.
  bool finish() const noexcept { return valid_ && pending_.empty(); }

 private:
  static std::size_t sequenceLength(unsigned char lead) noexcept {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
  }

  // Where a multi-byte sequence starts that the chunk's end cuts short; the chunk's size when none.
  static std::size_t incompleteTail(std::string_view chunk) noexcept {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, chunk.size()); ++back) {
      const auto byte = static_cast<unsigned char>(chunk[chunk.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;
      return sequenceLength(byte) > back ? chunk.size() - back : chunk.size();
    }
    return chunk.size();
  }

  std::string pending_;
  bool valid_ = true;
};

// Reads the whole file in chunks, handing each to `consume`.
template <class Consume>
void readChunks(int descriptor, const std::string& path, std::vector<char>& buffer, Consume&& consume) {
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw systemFailure(path, errno);
    }
    if (count == 0) return;
    consume(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
}

// The window's numbered lines, built while the lines stream past. Lines before `start` and after
// the window are only counted.
class WindowBuilder {
 public:
  // An end past the largest line number stays there (an offset near the 64-bit limit does not wrap).
  WindowBuilder(std::int64_t start, std::int64_t limit)
      : start_(start),
        end_(start > std::numeric_limits<std::int64_t>::max() - limit ? std::numeric_limits<std::int64_t>::max()
                                                                      : start + limit) {}

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      if (truncated_ || line_ < start_ || line_ >= end_) {
        const auto* newline = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
        if (newline == nullptr) return;
        ++line_;
        chunk.remove_prefix(static_cast<std::size_t>(newline - chunk.data()) + 1);
        if (line_ >= end_) {
          // Past the window only the line breaks matter.
          line_ += static_cast<std::int64_t>(std::count(chunk.begin(), chunk.end(), '\n'));
          return;
        }
        continue;
      }
      const auto* newline = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
      const std::size_t length = newline == nullptr ? chunk.size() : static_cast<std::size_t>(newline - chunk.data());
      current_.append(chunk.substr(0, length));
      if (newline == nullptr) {
        checkLongLine();
        return;
      }
      chunk.remove_prefix(length + 1);
      finishLine();
      ++line_;
    }
  }

  // The whole text once the file has ended; `total` is its line count.
  void finish() {
    if (!truncated_ && line_ >= start_ && line_ < end_) finishLine();
  }

  std::int64_t total() const noexcept { return line_ + 1; }
  bool truncated() const noexcept { return truncated_; }
  std::string& output() noexcept { return output_; }

 private:
  // A line that keeps growing is measured now and then, so that one huge line is given up as soon
  // as it cannot fit rather than kept whole. (Characters never outnumber bytes, so a line within
  // the budget in bytes needs no counting yet.)
  void checkLongLine() {
    if (static_cast<std::int64_t>(current_.size()) + 1 + characters_ <= TextFileWindow::maxCharacters) return;
    if (current_.size() < nextMeasure_) return;
    nextMeasure_ = current_.size() * 2;
    const auto count = static_cast<std::int64_t>(platform::unicode::graphemeCount(current_));
    if (characters_ + count + 1 > TextFileWindow::maxCharacters) truncate();
  }

  void finishLine() {
    const auto count = static_cast<std::int64_t>(platform::unicode::graphemeCount(current_));
    if (characters_ + count + 1 > TextFileWindow::maxCharacters) {
      truncate();
      return;
    }
    characters_ += count + 1;
    if (!output_.empty()) output_ += '\n';
    output_ += std::to_string(line_ + 1);
    output_ += '\t';
    output_ += current_;
    current_.clear();
    nextMeasure_ = 0;
  }

  void truncate() {
    if (!output_.empty()) output_ += '\n';
    output_ += "... (output truncated at " + std::to_string(TextFileWindow::maxCharacters) +
               " characters; continue with offset=" + std::to_string(line_ + 1) + ")";
    truncated_ = true;
    current_.clear();
    current_.shrink_to_fit();
  }

  std::int64_t start_;
  std::int64_t end_;
  std::int64_t line_ = 0;  // index of the line being read
  std::int64_t characters_ = 0;
  std::size_t nextMeasure_ = 0;
  bool truncated_ = false;
  std::string current_;
  std::string output_;
};

}  // namespace

std::string TextFileWindow::read(const std::string& path, std::optional<std::int64_t> offset,
                                 std::optional<std::int64_t> limit, bool wholeFile,
                                 std::chrono::system_clock::time_point* modifiedAt) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw systemFailure(path, errno);
  if (wholeFile && status.st_size > maxWholeFileBytes) {
    throw failure("File is too large (" + std::to_string(status.st_size) + " bytes; maximum is " +
                  std::to_string(maxWholeFileBytes) + " bytes). Read it in chunks.");
  }
  const FileDescriptor file = openRegularFile(path, status);
  if (modifiedAt != nullptr) {
    *modifiedAt = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  }
  std::vector<char> buffer(chunkBytes);
  const std::int64_t lines = limit ? std::min(*limit, maxLines) : maxLines;
  const std::int64_t requested = offset.value_or(1);

  // A negative offset counts from the end: one pass for the line count first. Any other start is
  // known before the first byte, so one pass does all.
  std::int64_t start = requested > 0 ? requested - 1 : 0;
  UTF8StreamCheck check;
  if (requested < 0) {
    std::int64_t breaks = 0;
    readChunks(file.get(), path, buffer, [&](std::string_view chunk) {
      check.feed(chunk);
      breaks += static_cast<std::int64_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    });
    if (!check.finish()) throw readingFailure(path, "The file is not valid UTF-8 text");
    start = std::max<std::int64_t>(0, requested + breaks + 1);
    if (::lseek(file.get(), 0, SEEK_SET) != 0) throw systemFailure(path, errno);
  }

  WindowBuilder window(start, lines);
  const bool checked = requested < 0;
  readChunks(file.get(), path, buffer, [&](std::string_view chunk) {
    if (!checked) check.feed(chunk);
    window.feed(chunk);
  });
  window.finish();
  if (!check.finish()) throw readingFailure(path, "The file is not valid UTF-8 text");

  const std::int64_t total = window.total();
  if (start >= total) {
    throw failure("Offset " + std::to_string(requested) + " is beyond the file's " + std::to_string(total) + " lines.");
  }
  std::string text = std::move(window.output());
  if (!window.truncated() && start + lines < total) {
    const std::int64_t end = start + lines;
    text += "\n... (showing lines " + std::to_string(start + 1) + "-" + std::to_string(end) + " of " +
            std::to_string(total) + "; continue with offset=" + std::to_string(end + 1) + ")";
  }
  return text;
}

}  // namespace kivo::built_in_file_tools

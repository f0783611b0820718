/*
 * Appends text to a task's file through one write-only descriptor, and opens a second, read-only
 * one for a moment whenever bytes must come back. Each write goes to the end of the file and
 * raises a running count; once that count passes the maximum, the same call rewrites the file as
 * its tail plus a note. The lock covers the descriptor, the count and the file's contents
 * together, so a reader can't see a half-done rewrite. Tail reads open the file by path, which is
 * why they don't need the writing descriptor.
 */
#include "BackgroundTasks/BackgroundTaskOutputWriter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::background_tasks {

namespace {

bool writeAll(int descriptor, std::string_view bytes) { return platform::foundation::writeAll(descriptor, bytes) == 0; }

// Up to `count` bytes from `offset` on; fewer when the file ends sooner or a read fails.
std::string readAt(int descriptor, std::int64_t offset, std::int64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // pread takes the position as an argument, so a short read simply resumes at `offset +
    // filled`, whatever the descriptor's own offset is.
    const ssize_t got =
        ::pread(descriptor, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(offset) + filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

// A second descriptor for reading, closed when it goes out of scope.
struct Reader {
  explicit Reader(const std::filesystem::path& file) : descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Reader() {
    if (descriptor >= 0) ::close(descriptor);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::int64_t size() const { return static_cast<std::int64_t>(::lseek(descriptor, 0, SEEK_END)); }

  int descriptor;
};

}  // namespace

std::shared_ptr<BackgroundTaskOutputWriter> BackgroundTaskOutputWriter::make(std::filesystem::path fileURL,
                                                                             std::int64_t maxBytes) {
  const int descriptor = ::open(fileURL.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  return std::shared_ptr<BackgroundTaskOutputWriter>(
      new BackgroundTaskOutputWriter(std::move(fileURL), std::max<std::int64_t>(maxBytes, 0), descriptor));
}

BackgroundTaskOutputWriter::BackgroundTaskOutputWriter(std::filesystem::path fileURL, std::int64_t maxBytes,
                                                       int descriptor)
    : fileURL_(std::move(fileURL)), maxBytes_(maxBytes), descriptor_(descriptor) {}

BackgroundTaskOutputWriter::~BackgroundTaskOutputWriter() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::int64_t BackgroundTaskOutputWriter::byteCount() const {
  std::lock_guard guard(lock_);
  return byteCount_;
}

bool BackgroundTaskOutputWriter::didTruncate() const {
  std::lock_guard guard(lock_);
  return didTruncate_;
}

void BackgroundTaskOutputWriter::write(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard guard(lock_);
  if (descriptor_ < 0) return;
  if (::lseek(descriptor_, 0, SEEK_END) < 0) return;
  if (!writeAll(descriptor_, text)) return;
  byteCount_ += static_cast<std::int64_t>(text.size());
  if (byteCount_ > maxBytes_) truncateKeepingTail();
}

// Called under the lock. Every step that fails leaves byteCount_ above the maximum, so the next
// write tries again.
void BackgroundTaskOutputWriter::truncateKeepingTail() {
  const auto noteSize = static_cast<std::int64_t>(truncationNote.size());
  // With a maximum of 100, `keep` is 100 - 43 = 57. A write that brings the file to 130 bytes then
  // keeps bytes 73 to 129 and adds the note, which makes 100 again.
  const std::int64_t keep = maxBytes_ - noteSize;
  if (keep < 1) return;
  std::string kept;
  {
    const Reader reader(fileURL_);
    if (reader.descriptor < 0) return;
    const std::int64_t size = reader.size();
    if (size < 0 || size <= keep) return;
    // The tail must be in memory before ftruncate below, which discards the file's contents.
    kept = readAt(reader.descriptor, size - keep, keep);
  }
  if (kept.empty()) return;
  if (::ftruncate(descriptor_, 0) != 0 || ::lseek(descriptor_, 0, SEEK_SET) < 0) return;
  if (!writeAll(descriptor_, kept) || !writeAll(descriptor_, truncationNote)) return;
  // Counted from what was really read, so a short read gives a smaller count that still matches
  // the file.
  byteCount_ = static_cast<std::int64_t>(kept.size()) + noteSize;
  didTruncate_ = true;
}

std::string BackgroundTaskOutputWriter::readTail(std::int64_t maxBytes) const {
  if (maxBytes <= 0) return {};
  // Held during the read as well: between emptying and refilling in truncateKeepingTail() the file
  // would look empty or cut short.
  std::lock_guard guard(lock_);
  const Reader reader(fileURL_);
  if (reader.descriptor < 0) return {};
  const std::int64_t size = reader.size();
  if (size <= 0) return {};
  const std::int64_t count = std::min(maxBytes, size);
  const std::string bytes = readAt(reader.descriptor, size - count, count);
  return platform::unicode::repairUTF8(bytes);
}

void BackgroundTaskOutputWriter::close() {
  std::lock_guard guard(lock_);
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  // The -1 makes a second close(), later writes and the destructor skip the descriptor, whose
  // number the system may have given to another file by then.
  descriptor_ = -1;
}

}  // namespace kivo::background_tasks

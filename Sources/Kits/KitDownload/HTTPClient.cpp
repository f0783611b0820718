/*
 * Fetches one URL into a file over HTTP, continuing a partial file where stored validators permit
 * it. The downloads of DefaultHTTPClient end in transfer, which sends the request, has the
 * response judged, picks a way to write (append, replace, or a temporary file renamed at the end)
 * and copies the body in rate-limited chunks. Validators are saved before the body of a direct
 * write and removed once it has ended, so an interrupted download can be resumed. The file checks
 * compare sizes, not contents.
 */
#include "KitDownload/HTTPClient.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "KitDownload/DownloadTask.hpp"
#include "KitDownload/RateLimiter.hpp"
#include "KitDownload/ResumeValidatorStore.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kit_download {

namespace fs = std::filesystem;
namespace async = platform::async;
namespace http = platform::http;

namespace {

[[noreturn]] void throwErrno(int error, const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// One open write target of a download; closes itself.
class OutputFile {
 public:
  // Truncate: whatever is at the path is removed first and a new file made. Append: an existing
  // file is continued at its end.
  enum class Mode { truncate, append, createNew };

  OutputFile(const fs::path& path, Mode mode) : path_(path) {
    if (mode == Mode::truncate) {
      std::error_code error;
      // Removing a missing file is no error. An existing symbolic link is removed itself, which
      // the O_NOFOLLOW open below would otherwise refuse.
      fs::remove(path, error);
      if (error) throw fs::filesystem_error("cannot replace", path, error);
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    if (mode == Mode::append) flags |= O_APPEND;
    if (mode == Mode::createNew) flags |= O_EXCL;
    if (mode == Mode::truncate) flags |= O_TRUNC;
    fd_ = ::open(path.c_str(), flags, 0600);
    if (fd_ < 0) throwErrno(errno, "cannot open", path);
  }
  ~OutputFile() { close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes) {
    if (const int error = platform::foundation::writeAll(fd_, bytes)) throwErrno(error, "cannot write", path_);
  }
  // Can be called twice: fd_ becomes -1, so the destructor does nothing after an explicit close.
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Placed beside the destination so that the final rename stays within one directory and needs no
// copy. For kit.zip the name is .kit.zip.download- followed by a random UUID.
fs::path temporaryFileFor(const fs::path& destination) {
  return destination.parent_path() /
         ("." + destination.filename().string() + ".download-" + platform::foundation::UUID::random().uuidString());
}

}  // namespace

async::Task<std::int64_t> HTTPClient::download(std::string url, fs::path destination, std::int64_t resumeOffset,
                                               std::optional<std::int64_t> maxBytesPerSecond, Headers headers,
                                               Progress progress) {
  (void)headers;
  co_return co_await download(std::move(url), std::move(destination), resumeOffset, maxBytesPerSecond,
                              std::move(progress));
}

async::Task<std::int64_t> HTTPClient::download(std::string url, fs::path destination, std::int64_t resumeOffset,
                                               Progress progress) {
  co_return co_await download(std::move(url), std::move(destination), resumeOffset, std::nullopt, std::move(progress));
}

DefaultHTTPClient::DefaultHTTPClient(http::URLSessionConfiguration configuration,
                                     std::shared_ptr<RateLimiter> rateLimiter)
    : session_(configuration), rateLimiter_(std::move(rateLimiter)) {}

async::Task<std::int64_t> DefaultHTTPClient::download(std::string url, fs::path destination,
                                                      std::int64_t resumeOffset,
                                                      std::optional<std::int64_t> maxBytesPerSecond,
                                                      Progress progress) {
  Headers noHeaders;
  co_return co_await transfer(std::move(url), std::move(destination), resumeOffset, maxBytesPerSecond,
                              std::move(noHeaders), std::move(progress), true);
}

async::Task<std::int64_t> DefaultHTTPClient::download(std::string url, fs::path destination,
                                                      std::int64_t resumeOffset,
                                                      std::optional<std::int64_t> maxBytesPerSecond, Headers headers,
                                                      Progress progress) {
  co_return co_await transfer(std::move(url), std::move(destination), resumeOffset, maxBytesPerSecond,
                              std::move(headers), std::move(progress), true);
}

// Returns the bytes written by this call, not the file's size: resuming at 1000 of 5000 returns
// 4000.
async::Task<std::int64_t> DefaultHTTPClient::transfer(std::string url, fs::path destination,
                                                      std::int64_t resumeOffset,
                                                      std::optional<std::int64_t> maxBytesPerSecond, Headers headers,
                                                      Progress progress, bool restartAllowed) {
  std::shared_ptr<RateLimiter> limiter = rateLimiter_;
  // The shared limiter takes precedence; maxBytesPerSecond matters only when there is none, and
  // then limits this transfer alone.
  if (!limiter) limiter = std::make_shared<RateLimiter>(maxBytesPerSecond);

  const auto stored = ResumeValidatorStore::load(url, destination);
  const bool resumable = canResume(resumeOffset, stored);

  http::URLRequest request;
  request.url = url;
  request.timeoutInterval = http::TimeInterval(60);
  for (const auto& [name, value] : headers) request.headers.set(name, value);
  if (resumable) addResumeHeaders(request.headers, resumeOffset, *stored);

  http::URLSession::BytesResult exchange = co_await session_.bytes(std::move(request));
  if (exchange.response.statusCode == 0) throw DownloadError::httpError(0);
  auto outcome = judgeResumeResponse(exchange.response.statusCode, exchange.response.headers, resumable, stored,
                                     resumeOffset, restartAllowed);
  // The session decodes compressed bodies, so an encoded length says nothing of the bytes written.
  if (const auto coding = exchange.response.value("Content-Encoding"); coding && *coding != "identity")
    outcome.expectedLength.reset();
  if (outcome.kind == ResumeOutcome::Kind::restart) {
    // The first response is given up before the second request goes out. That one starts at offset
    // 0 with restartAllowed false, which tells judgeResumeResponse that the one restart is used
    // up.
    exchange.bytes.cancel();
    exchange = {};
    co_return co_await transfer(std::move(url), std::move(destination), 0, maxBytesPerSecond, std::move(headers),
                                std::move(progress), false);
  }
  if (outcome.kind == ResumeOutcome::Kind::alreadyComplete) {
    ResumeValidatorStore::remove(destination);
    co_return 0;
  }

  platform::paths::createDirectories(destination.parent_path());
  std::optional<fs::path> temporary;
  // A temporary file leaves the destination as it was until the body has arrived; the other ways
  // write to the destination directly, where a partial result remains for resuming.
  if (outcome.kind == ResumeOutcome::Kind::writeTemporary) temporary = temporaryFileFor(destination);
  const fs::path target = temporary ? *temporary : destination;
  const auto mode = temporary ? OutputFile::Mode::createNew
                    : outcome.kind == ResumeOutcome::Kind::append ? OutputFile::Mode::append
                                                                 : OutputFile::Mode::truncate;
  OutputFile file(target, mode);
  // Saved before the first body byte, so that a transfer cut off midway can be resumed. A
  // temporary file is removed on failure and needs none.
  if (!temporary) {
    if (const auto validators = responseValidators(exchange.response.headers))
      ResumeValidatorStore::save(*validators, url, destination);
  }

  const std::optional<std::int64_t> total =
      outcome.expectedLength ? std::optional<std::int64_t>(outcome.startOffset + *outcome.expectedLength)
                             : std::nullopt;
  std::string buffer;
  buffer.reserve(chunkSize);
  std::int64_t written = 0;
  std::exception_ptr failure;
  try {
    while (true) {
      std::optional<std::string> received = co_await exchange.bytes.next();
      if (!received) break;
      std::string_view rest = *received;
      while (!rest.empty()) {
        // Gathers pieces of any size into full chunks: with a chunkSize of 8, pieces of 5 and 6
        // bytes give one write of 8 and leave 3. A full buffer is cleared before the loop returns
        // here, so take is at least 1.
        const std::size_t take = std::min(rest.size(), chunkSize - buffer.size());
        buffer.append(rest.substr(0, take));
        rest.remove_prefix(take);
        if (buffer.size() < chunkSize) continue;
        // Waits for its allowance before writing. If the wait throws, the chunk is still in the
        // buffer for the failure path.
        co_await limiter->acquire(static_cast<std::int64_t>(buffer.size()));
        file.write(buffer);
        written += static_cast<std::int64_t>(buffer.size());
        // Emptied before progress runs, so a handler that throws does not cause the chunk to be
        // written twice.
        buffer.clear();
        if (progress) progress(outcome.startOffset + written, total);
      }
    }
    if (!buffer.empty()) {
      co_await limiter->acquire(static_cast<std::int64_t>(buffer.size()));
      file.write(buffer);
      written += static_cast<std::int64_t>(buffer.size());
      buffer.clear();
      if (progress) progress(outcome.startOffset + written, total);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      // Bytes received but not yet written are kept too, so that the next call can resume after
      // them. An error of this write is swallowed because the first failure is the one to report.
      if (!buffer.empty()) file.write(buffer);
    } catch (...) {
    }
    std::error_code ignored;
    if (temporary) fs::remove(*temporary, ignored);
    file.close();
    std::rethrow_exception(failure);
  }

  if (temporary) {
    file.close();
    std::error_code ignored;
    // Checked before the rename, so a body of the wrong length does not replace the existing file.
    // Without an expected length nothing can be compared.
    if (outcome.expectedLength && written != *outcome.expectedLength) {
      fs::remove(*temporary, ignored);
      throw DownloadError::networkError("下载不完整：期望 " + std::to_string(*outcome.expectedLength) +
                                        " 字节，实际收到 " + std::to_string(written) + " 字节");
    }
    std::error_code moved;
    // On POSIX systems the rename replaces the destination in one step, so readers see the old
    // file or the new one.
    fs::rename(*temporary, destination, moved);
    if (moved) {
      fs::remove(*temporary, ignored);
      throw fs::filesystem_error("cannot replace", *temporary, destination, moved);
    }
  }
  ResumeValidatorStore::remove(destination);
  file.close();
  co_return written;
}

bool FileValidator::isComplete(const fs::path& file, std::int64_t expectedSize) const {
  struct stat info {};
  // Any stat failure counts as incomplete, so the manager goes on to download.
  if (::stat(file.c_str(), &info) != 0) return false;
  return static_cast<std::int64_t>(info.st_size) == expectedSize;
}

void FileValidator::validate(const fs::path& file, std::optional<std::int64_t> expectedSize) const {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    // Only a missing file gets its own kind; other stat errors keep their code in a
    // filesystem_error.
    if (errno == ENOENT) throw DownloadError::fileNotFound(file.string());
    throwErrno(errno, "cannot read the attributes of", file);
  }
  const auto size = static_cast<std::int64_t>(info.st_size);
  // Without an expected size it is enough that the file exists.
  if (!expectedSize || *expectedSize == size) return;
  throw DownloadError::sizeMismatch(*expectedSize, size);
}

}  // namespace kivo::kit_download

#pragma once
// The transport of the download kit: fetch one URL into one file, continuing a partial file where
// the server allows it, and the size checks run before and after a download.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "Platform/Http/URLSession.hpp"

namespace kivo::kit_download {

class RateLimiter;

// Both operations return the number of bytes this call wrote. `progress` gets (bytes of the final
// file so far, its whole size when known) after every write, on the downloading task.
class HTTPClient {
 public:
  using Progress = std::function<void(std::int64_t downloadedBytes, std::optional<std::int64_t> totalBytes)>;
  using Headers = std::map<std::string, std::string>;

  virtual ~HTTPClient() = default;

  // `resumeOffset` is the number of bytes of `destination` to keep and continue after (0 or less:
  // the whole file); `maxBytesPerSecond` limits this call when the client has no shared limiter.
  virtual platform::async::Task<std::int64_t> download(std::string url, std::filesystem::path destination,
                                                       std::int64_t resumeOffset,
                                                       std::optional<std::int64_t> maxBytesPerSecond,
                                                       Progress progress) = 0;
  // The same with extra request headers; by default the headers are ignored.
  virtual platform::async::Task<std::int64_t> download(std::string url, std::filesystem::path destination,
                                                       std::int64_t resumeOffset,
                                                       std::optional<std::int64_t> maxBytesPerSecond, Headers headers,
                                                       Progress progress);
  // Without a limit.
  platform::async::Task<std::int64_t> download(std::string url, std::filesystem::path destination,
                                               std::int64_t resumeOffset, Progress progress);
};

// The kit's own client over the platform's URL session. With a shared limiter every download of the
// client is throttled together; without one each call makes its own from its limit.
//
// Requests are plain GETs with a 60 s idle time-out. A 200 body for a partial file goes to a
// temporary file (".<name>.download-<UUID>" beside it) that replaces the destination only when
// whole, so a changed remote file never corrupts what is there; 206 bodies are appended. On failure
// the bytes received stay in an in-place file (with its validators, for the next call) and a
// temporary file is removed.
class DefaultHTTPClient final : public HTTPClient {
 public:
  explicit DefaultHTTPClient(platform::http::URLSessionConfiguration configuration = {},
                             std::shared_ptr<RateLimiter> rateLimiter = nullptr);

  const std::shared_ptr<RateLimiter>& rateLimiter() const noexcept { return rateLimiter_; }

  using HTTPClient::download;
  platform::async::Task<std::int64_t> download(std::string url, std::filesystem::path destination,
                                               std::int64_t resumeOffset, std::optional<std::int64_t> maxBytesPerSecond,
                                               Progress progress) override;
  platform::async::Task<std::int64_t> download(std::string url, std::filesystem::path destination,
                                               std::int64_t resumeOffset, std::optional<std::int64_t> maxBytesPerSecond,
                                               Headers headers, Progress progress) override;

  static constexpr std::size_t chunkSize = 65536;

 private:
  platform::async::Task<std::int64_t> transfer(std::string url, std::filesystem::path destination,
                                               std::int64_t resumeOffset, std::optional<std::int64_t> maxBytesPerSecond,
                                               Headers headers, Progress progress, bool restartAllowed);

  platform::http::URLSession session_;
  std::shared_ptr<RateLimiter> rateLimiter_;
};

// Size checks; they only read the file system.
struct FileValidator {
  // Whether the file exists with exactly this size; false when it cannot be read.
  bool isComplete(const std::filesystem::path& file, std::int64_t expectedSize) const;
  // Throws DownloadError fileNotFound for a missing file, the file system's error when its size
  // cannot be read, and sizeMismatch when an expected size is given and differs.
  void validate(const std::filesystem::path& file, std::optional<std::int64_t> expectedSize) const;
};

}  // namespace kivo::kit_download

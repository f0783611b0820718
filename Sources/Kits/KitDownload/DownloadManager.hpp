#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "KitDownload/DownloadTask.hpp"
#include "KitDownload/HTTPClient.hpp"
#include "KitDownload/ResumeHandler.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_download {

class RateLimiter;

// Downloads single files to destinations its callers choose, at most `maxConcurrentDownloads` at
// a time (waiting transfers are served first come, first served), offers a partial file at the
// destination to the client as its resume point, and throttles all its transfers together under
// one limit that can change while they run. An actor: its state lives on a serial executor of its
// own, and every operation hops there.
//
// A task id owns one call at a time; each accepted call gets a new generation, and a transfer's
// state writes apply only while its generation still owns the id, so a cancelled or superseded
// transfer never overwrites a newer call's state. One attempt per call; no file is deleted.
class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
 public:
  struct Configuration {
    // Offered to callers; the manager itself writes to each task's destination. Default: the
    // user's temporary directory + "KitDownload".
    std::filesystem::path downloadDirectory;
    int maxConcurrentDownloads = 3;  // below 1 counts as 1
    double timeoutInterval = 300;    // seconds one request may take as a whole (own client only)
    bool enableResume = true;
    std::optional<std::int64_t> maxBytesPerSecond;  // the initial shared limit; absent: unlimited

    Configuration(std::optional<std::filesystem::path> downloadDirectory, int maxConcurrentDownloads,
                  double timeoutInterval, bool enableResume, std::optional<std::int64_t> maxBytesPerSecond);
  };
  // Called for every report of a transfer, from any thread.
  using ProgressHandler = std::function<void(const DownloadProgress&)>;

  // Without a client it builds a DefaultHTTPClient over a rate limiter of its own.
  static std::shared_ptr<DownloadManager> make(Configuration configuration,
                                               std::shared_ptr<HTTPClient> httpClient = nullptr);
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // The destination once the file is there and has its expected size. Throws DownloadError:
  // unknown for an id whose call still runs, cancelled, the client's error, fileNotFound,
  // sizeMismatch; other failures as unknown with their description.
  platform::async::Task<std::filesystem::path> download(DownloadTask task, ProgressHandler progress = {});
  platform::async::Task<void> cancel(std::string taskID);
  platform::async::Task<void> cancelAll();
  platform::async::Task<std::optional<DownloadTaskState>> state(std::string taskID);
  platform::async::Task<std::map<std::string, DownloadTaskState>> allStates();
  // Changes the shared limit of running and later transfers; false (and nothing changed) for a
  // manager built with a caller's client.
  platform::async::Task<bool> setMaxBytesPerSecond(std::optional<std::int64_t> bytesPerSecond);

  const Configuration& configuration() const noexcept { return configuration_; }
  ResumeHandler& resumeHandler() noexcept { return resumeHandler_; }
  const std::shared_ptr<RateLimiter>& rateLimiter() const noexcept { return rateLimiter_; }

 private:
  DownloadManager(Configuration configuration, std::shared_ptr<HTTPClient> httpClient);

  template <class F>
  auto onActor(F makeTask) -> decltype(makeTask());

  platform::async::Task<std::filesystem::path> accept(DownloadTask task, ProgressHandler progress);
  platform::async::Task<void> acquireSlot();
  void releaseSlot();
  void record(const std::string& taskID, std::uint64_t generation, DownloadTaskState state);
  void cancelOnActor(const std::string& taskID);
  static platform::async::Task<void> performDownload(std::weak_ptr<DownloadManager> weak, DownloadTask task,
                                                     std::uint64_t generation);
  static platform::async::Task<void> updateProgress(std::weak_ptr<DownloadManager> weak, std::string taskID,
                                                    std::uint64_t generation, DownloadProgress progress);

  Configuration configuration_;
  std::shared_ptr<HTTPClient> httpClient_;
  FileValidator fileValidator_;
  ResumeHandler resumeHandler_;
  std::shared_ptr<RateLimiter> rateLimiter_;
  platform::async::SerialExecutorPtr executor_;

  std::map<std::string, platform::async::TaskHandle<void>> activeTasks_;
  std::map<std::string, DownloadTaskState> taskStates_;
  std::map<std::string, ProgressHandler> progressHandlers_;
  std::map<std::string, std::uint64_t> taskGenerations_;
  std::uint64_t generationCounter_ = 0;
  int availableSlots_ = 1;
  std::deque<platform::async::Continuation<void>> slotWaiters_;
};

// The task's cancellation, and the URL session's "cancelled" error.
bool isCancellationError(const std::exception_ptr& error);

}  // namespace kivo::kit_download

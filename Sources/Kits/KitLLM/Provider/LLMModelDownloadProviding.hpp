#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Platform/Async/Task.hpp"

namespace kivo::kit_llm {

// Where the download machinery stands. `message` is shown to users for `failed` and is empty
// otherwise. Equal when case and message are equal.
struct LLMModelDownloadStatus {
  enum class Kind { idle, downloading, paused, completed, failed };

  Kind kind = Kind::idle;
  std::string message;

  static LLMModelDownloadStatus idle() { return {Kind::idle, {}}; }
  static LLMModelDownloadStatus downloading() { return {Kind::downloading, {}}; }
  static LLMModelDownloadStatus paused() { return {Kind::paused, {}}; }
  static LLMModelDownloadStatus completed() { return {Kind::completed, {}}; }
  static LLMModelDownloadStatus failed(std::string message) { return {Kind::failed, std::move(message)}; }

  friend bool operator==(const LLMModelDownloadStatus&, const LLMModelDownloadStatus&) = default;
};

struct LLMModelDownloadProgress {
  double fractionCompleted = 0;  // 0 to 1
  std::int64_t completedFiles = 0;
  std::int64_t totalFiles = 0;
  std::int64_t downloadedBytes = 0;
  std::int64_t totalBytes = 0;
  std::optional<double> speedBytesPerSecond;  // absent before it can be measured

  friend bool operator==(const LLMModelDownloadProgress&, const LLMModelDownloadProgress&) = default;
};

// The whole observable state of a download provider; published as a whole new value on every change.
struct LLMModelDownloadState {
  LLMModelDownloadStatus status;
  std::optional<std::string> modelID;  // of the running, paused or last download
  LLMModelDownloadProgress progress;
  std::optional<std::string> currentFileName;
  std::set<std::string> downloadedModelIDs;
  std::map<std::string, std::int64_t> downloadedModelSizesBytes;  // disk size per downloaded model
  std::int64_t cacheSizeBytes = 0;                                // the whole model store on disk
  std::optional<std::int64_t> speedLimitBytesPerSecond;           // absent: unlimited

  friend bool operator==(const LLMModelDownloadState&, const LLMModelDownloadState&) = default;
};

// Keeps a download-state subscription alive; destroying it or calling cancel() ends it.
class LLMModelDownloadSubscription {
 public:
  LLMModelDownloadSubscription() = default;
  explicit LLMModelDownloadSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  LLMModelDownloadSubscription(LLMModelDownloadSubscription&& other) noexcept
      : cancel_(std::exchange(other.cancel_, {})) {}
  LLMModelDownloadSubscription& operator=(LLMModelDownloadSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  LLMModelDownloadSubscription(const LLMModelDownloadSubscription&) = delete;
  LLMModelDownloadSubscription& operator=(const LLMModelDownloadSubscription&) = delete;
  ~LLMModelDownloadSubscription() { cancel(); }

  void cancel() {
    if (auto cancel = std::exchange(cancel_, {})) cancel();
  }

 private:
  std::function<void()> cancel_;
};

// A provider whose models are downloaded to this machine. Found on a SuperLLMProvider with
// dynamic_cast. The implementation runs these operations on the main actor.
class LLMModelDownloadProviding {
 public:
  virtual ~LLMModelDownloadProviding() = default;

  // The current state, built when asked.
  virtual LLMModelDownloadState downloadState() const = 0;
  // Delivers the current state at once and every later change; it never fails.
  [[nodiscard]] virtual LLMModelDownloadSubscription subscribeDownloadState(
      std::function<void(const LLMModelDownloadState&)> onState) = 0;
  virtual std::filesystem::path modelsDirectory() const = 0;
  // Starts downloading the model, or queues it behind the running download.
  virtual platform::async::Task<void> downloadModel(std::string modelID) = 0;
  // Stops a running download so that it can be resumed (status `paused`); otherwise does nothing.
  virtual void pauseDownload() = 0;
  // Continues the paused download; nothing when none is paused.
  virtual platform::async::Task<void> resumeDownload() = 0;
  // Stops the running download and empties the queue.
  virtual void cancelDownload() = 0;
  // Removes the model's files; fails (leaving them) for a model loaded in memory, succeeds without
  // change when there is nothing to remove, and publishes the re-read state after a deletion.
  virtual void deleteModel(const std::string& modelID) = 0;
  // Absent or below 1 means unlimited.
  virtual void setDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond) = 0;
  // Re-reads which models are downloaded and their sizes, and publishes the new state.
  virtual void refreshDownloadedModels() = 0;
};

// A provider that can tell whether a model is loaded in memory right now.
class LLMModelResidencyProviding {
 public:
  virtual ~LLMModelResidencyProviding() = default;
  virtual bool isModelResident(const std::string& modelID) const = 0;
};

}  // namespace kivo::kit_llm

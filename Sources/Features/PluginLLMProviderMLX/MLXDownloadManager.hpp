#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMProviderMLX/MLXDownloadCacheIndex.hpp"
#include "PluginLLMProviderMLX/MLXDownloadRecords.hpp"

namespace kivo::kit_download {
class DownloadManager;
struct DownloadProgress;
}  // namespace kivo::kit_download

namespace kivo::plugin_llm_provider_mlx {

class MLXProviderPluginLocalStore;

// Brings on-device models from the model hub into the model cache: a first-in-first-out queue of
// model ids worked off one model and one file at a time through the download kit, with pause,
// resume, cancel, deletion and a speed limit that reaches a running transfer. Every change of its
// state is published as one LLMModelDownloadState. Lives on the main actor; every change made
// after a suspension is guarded by the run's operation id, the pause flag or the shut-down flag.
class MLXDownloadManager : public std::enable_shared_from_this<MLXDownloadManager> {
 public:
  struct Dependencies {
    // Holds the speed limit; the shared store when absent.
    MLXProviderPluginLocalStore* store = nullptr;
    // Whether the runtime has this model loaded (deletion refuses it); the shared runtime's when absent.
    std::function<bool(const std::string&)> isModelLoaded;
    // Free bytes of the volume of a directory; the platform's figure when absent.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> availableCapacity;
    // The kit's working directory; the user's temporary directory + "kivo-mlx-download" when absent.
    std::optional<std::filesystem::path> kitDirectory;
  };

  static std::shared_ptr<MLXDownloadManager> shared();
  static std::shared_ptr<MLXDownloadManager> make(Dependencies dependencies);

  kit_llm::LLMModelDownloadState downloadState();
  // Delivers the current state at once, then every published one, while the handle lives.
  kit_llm::LLMModelDownloadSubscription subscribe(std::function<void(const kit_llm::LLMModelDownloadState&)> onState);

  // Queues the model and returns once the queue has been worked off (or the drain stopped);
  // failures end up in the published state.
  platform::async::Task<void> download(std::string modelID);
  // Brings the model's config.json alone into its folder (nothing published), so that the model
  // can be judged before any weight is fetched; a config.json of the listed size is kept. The
  // listing it reads serves the model's next run. Throws the download errors a run records.
  platform::async::Task<void> fetchConfig(std::string modelID);
  void pauseDownload();
  platform::async::Task<void> resumeDownload();
  void cancelDownload();
  // Removes a downloaded model. Only an "<owner>/<name>" id whose folder lies inside the models
  // folder (no link on the way) is accepted; the loaded model is refused (modelInUse); the model
  // being downloaded has its run cancelled (and that published) first. Nothing there: nothing
  // removed, nothing more published.
  void deleteModel(const std::string& modelID);
  void setDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond);
  void refreshDownloadedModels() { publishState(); }
  void configure(const std::filesystem::path& rootDirectory);
  void shutdown();

  // The base URLs of the two hub endpoints (settings; the built-in values by default).
  void setEndpointBaseURL(MLXEndpoint endpoint, std::string baseURL);
  std::string endpointBaseURL(MLXEndpoint endpoint) const;

  // The hub's URLs and listing. An id must be "<owner>/<name>" (invalidModelID otherwise).
  static std::pair<std::string, std::string> repoComponents(const std::string& modelID);
  std::string treeURL(const std::string& modelID, MLXEndpoint endpoint) const;
  std::string fileURL(MLXEndpoint endpoint, const std::string& modelID, const std::string& path) const;
  static bool shouldDownload(const std::string& path);
  platform::async::Task<std::vector<MLXHFFileEntry>> fetchTree(std::string modelID, MLXEndpoint endpoint);
  // From the preferred endpoint, falling back to the other one when the hub cannot be reached.
  platform::async::Task<std::vector<MLXHFFileEntry>> fetchFileList(std::string modelID);

  // What the state is built from (tests and the settings pages read them).
  const MLXDownloadStatus& status() const noexcept { return status_; }
  const MLXDownloadProgress& progress() const noexcept { return progress_; }
  const std::optional<std::string>& downloadingModelID() const noexcept { return downloadingModelID_; }
  const std::optional<std::string>& pausedModelID() const noexcept { return pausedModelID_; }
  bool isShutdown() const noexcept { return isShutdown_; }
  const MLXDownloadQueue& queue() const noexcept { return queue_; }
  MLXEndpoint preferredEndpoint() const noexcept { return preferredEndpoint_; }
  std::int64_t currentFileDownloadedBytes() const noexcept { return currentFileDownloadedBytes_; }
  std::optional<std::int64_t> downloadSpeedLimit() const noexcept { return downloadSpeedLimit_; }
  MLXDownloadCacheIndex& cacheIndex() noexcept { return cacheIndex_; }
  void setCacheScanner(MLXDownloadCacheIndex::Scanner scanner) { cacheScanner_ = std::move(scanner); }
  const std::shared_ptr<kit_download::DownloadManager>& kit() const noexcept { return downloadManager_; }

 private:
  explicit MLXDownloadManager(Dependencies dependencies);

  static platform::async::Task<void> drain(std::weak_ptr<MLXDownloadManager> weak, std::uint64_t generation);
  platform::async::Task<void> awaitDrain();
  platform::async::Task<void> runDownload(std::string modelID);
  static platform::async::Task<void> downloadBody(std::weak_ptr<MLXDownloadManager> weak,
                                                  platform::foundation::UUID operationID, std::string modelID);
  platform::async::Task<void> performDownload(platform::foundation::UUID operationID, std::string modelID);
  static platform::async::Task<void> reportProgress(std::weak_ptr<MLXDownloadManager> weak,
                                                    platform::foundation::UUID operationID, std::int64_t bytesBefore,
                                                    std::int64_t fileIndex, std::int64_t fileDownloadedBytes,
                                                    std::optional<double> speed);
  void recordFailure(platform::foundation::UUID operationID, const std::string& modelID, const std::exception_ptr& error);
  bool isActive(platform::foundation::UUID operationID) const { return activeOperationID_ == operationID; }
  void applyProgress(std::int64_t completedFiles, std::int64_t bytes, std::optional<double> speed);
  void checkDiskSpace(std::int64_t totalBytes, const std::filesystem::path& directory) const;
  void stopRun();
  void startKitCancellation();
  void publishState();
  void sendState();

  Dependencies dependencies_;
  MLXDownloadStatus status_ = MLXDownloadStatus::idle();
  MLXDownloadProgress progress_;
  std::optional<std::string> downloadingModelID_;
  std::optional<std::string> currentFileName_;
  std::int64_t currentFileSize_ = 0;
  std::int64_t currentFileDownloadedBytes_ = 0;
  std::optional<std::int64_t> downloadSpeedLimit_;
  std::shared_ptr<kit_download::DownloadManager> downloadManager_;
  std::map<std::uint64_t, std::function<void(const kit_llm::LLMModelDownloadState&)>> subscribers_;
  std::uint64_t nextSubscriberID_ = 1;
  bool hasSubject_ = false;
  MLXDownloadCacheIndex cacheIndex_;
  MLXDownloadQueue queue_;
  std::optional<platform::async::TaskHandle<void>> drainTask_;
  std::uint64_t drainGeneration_ = 0;
  std::optional<platform::async::TaskHandle<void>> downloadTask_;
  std::optional<platform::async::TaskHandle<void>> downloadKitCancellation_;
  std::optional<platform::foundation::UUID> activeOperationID_;
  std::optional<std::string> pausedModelID_;
  std::optional<std::string> failedModelID_;
  bool isPauseRequested_ = false;
  bool isShutdown_ = false;
  std::optional<double> resumeFloorFraction_;
  MLXEndpoint preferredEndpoint_ = MLXEndpoint::official;
  // The listing fetchConfig read, taken by the next run of that model.
  std::optional<std::pair<std::string, std::vector<MLXHFFileEntry>>> configListing_;
  std::map<MLXEndpoint, std::string> endpointBaseURLs_;
  MLXDownloadCacheIndex::Scanner cacheScanner_;
};

}  // namespace kivo::plugin_llm_provider_mlx

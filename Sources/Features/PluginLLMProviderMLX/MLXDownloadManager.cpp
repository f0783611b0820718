/*
 * Downloads models one after another and tells subscribers about it. Callers put an id in the
 * queue and wait for one shared drain task, which takes ids from the front until the queue is
 * empty or a pause, cancellation or shutdown ends it. drainGeneration_ marks the drain that is
 * current; an older one that wakes up late sees another number and leaves the queue alone. Changes
 * are announced through publishState(), which also drops the cached disk scan, so the next state
 * is measured afresh.
 */
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"

#include <algorithm>
#include <system_error>

#include "KitDownload/DownloadManager.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "PluginLLMProviderMLX/MLXProviderPluginLocalStore.hpp"
#include "PluginLLMProviderMLX/MLXRuntimeResidency.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;
namespace async = platform::async;
using async::Task;

std::shared_ptr<MLXDownloadManager> MLXDownloadManager::shared() {
  static const std::shared_ptr<MLXDownloadManager> instance = make({});
  return instance;
}

// The manager must be owned by a shared_ptr, since its methods call shared_from_this() and
// weak_from_this().
std::shared_ptr<MLXDownloadManager> MLXDownloadManager::make(Dependencies dependencies) {
  return std::shared_ptr<MLXDownloadManager>(new MLXDownloadManager(std::move(dependencies)));
}

MLXDownloadManager::MLXDownloadManager(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
  // Gaps are filled before anything below uses them: the saved speed limit is read through the
  // store and then given to the kit, so it holds from the first download.
  if (!dependencies_.store) dependencies_.store = &MLXProviderPluginLocalStore::shared();
  if (!dependencies_.isModelLoaded) dependencies_.isModelLoaded = [](const std::string& id) { return isModelResident(id); };
  if (!dependencies_.availableCapacity)
    dependencies_.availableCapacity = [](const fs::path& path) { return platform::paths::availableCapacity(path); };
  cacheScanner_ = [] { return MLXDownloadCacheIndex::standardScan(MLXProviderCatalog::physicalMemoryGB()); };
  downloadSpeedLimit_ = dependencies_.store->readDownloadSpeedLimitSynchronously();
  const fs::path kitDirectory =
      dependencies_.kitDirectory.value_or(platform::paths::temporaryDirectory() / "kivo-mlx-download");
  downloadManager_ = kit_download::DownloadManager::make(
      kit_download::DownloadManager::Configuration(kitDirectory, 1, 3600.0, true, downloadSpeedLimit_));
}

void MLXDownloadManager::setEndpointBaseURL(MLXEndpoint endpoint, std::string baseURL) {
  endpointBaseURLs_[endpoint] = std::move(baseURL);
}

std::string MLXDownloadManager::endpointBaseURL(MLXEndpoint endpoint) const {
  const auto found = endpointBaseURLs_.find(endpoint);
  return found != endpointBaseURLs_.end() ? found->second : rawValue(endpoint);
}

// ---- The published state

kit_llm::LLMModelDownloadState MLXDownloadManager::downloadState() {
  // May walk the model folders, because each publishState() drops the snapshot.
  const auto& snapshot = cacheIndex_.read(cacheScanner_);
  kit_llm::LLMModelDownloadState state;
  state.status = status_;
  // A running model's id comes first; the failed id is shown only while the status is failed.
  if (downloadingModelID_) {
    state.modelID = downloadingModelID_;
  } else if (status_.kind == MLXDownloadStatus::Kind::failed) {
    state.modelID = failedModelID_;
  }
  state.progress = progress_.kitProgress();
  state.currentFileName = currentFileName_;
  state.downloadedModelIDs = snapshot.downloadedModelIDs;
  state.downloadedModelSizesBytes = snapshot.downloadedModelSizesBytes;
  state.cacheSizeBytes = snapshot.cacheSizeBytes;
  state.speedLimitBytesPerSecond = downloadSpeedLimit_;
  return state;
}

kit_llm::LLMModelDownloadSubscription MLXDownloadManager::subscribe(
    std::function<void(const kit_llm::LLMModelDownloadState&)> onState) {
  hasSubject_ = true;
  const std::uint64_t id = nextSubscriberID_++;
  // The receiver gets the present state before it is registered, so this call is the first it
  // sees.
  onState(downloadState());
  subscribers_.emplace(id, std::move(onState));
  // The subscription holds the manager weakly: it does not keep it alive and may outlast it.
  std::weak_ptr<MLXDownloadManager> weak = weak_from_this();
  return kit_llm::LLMModelDownloadSubscription([weak, id] {
    if (auto self = weak.lock()) self->subscribers_.erase(id);
  });
}

void MLXDownloadManager::publishState() {
  cacheIndex_.invalidate();
  if (hasSubject_) sendState();
}

void MLXDownloadManager::sendState() {
  // Leaves before downloadState(), which saves a disk scan when nobody listens.
  if (subscribers_.empty()) return;
  const auto state = downloadState();
  // A receiver may subscribe or unsubscribe during the loop, so the loop runs over a copy. The
  // lookup below skips those that an earlier receiver removed.
  auto receivers = subscribers_;
  for (const auto& [id, receiver] : receivers) {
    if (subscribers_.contains(id)) receiver(state);
  }
}

// ---- Queue and drain

Task<void> MLXDownloadManager::download(std::string modelID) {
  // Keeps the manager alive while this coroutine waits.
  auto self = shared_from_this();
  if (isShutdown_) co_return;
  const auto& rows = MLXProviderCatalog::registrations();
  if (std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == modelID; })) {
    // An unknown id is reported through the published state, not thrown.
    status_ = MLXDownloadStatus::failed(MLXDownloadError::invalidModelID(modelID).what());
    failedModelID_ = modelID;
    publishState();
    co_return;
  }
  if (downloadingModelID_ == modelID && status_.kind == MLXDownloadStatus::Kind::downloading && downloadTask_) {
    // The same model is already on its way, so this call waits for that run and queues nothing.
    // The handle is copied because a pause or cancel resets downloadTask_ during the wait.
    const auto running = *downloadTask_;
    co_await running.value();
    co_return;
  }
  queue_.append(modelID);
  co_await awaitDrain();
}

// Waits for the whole drain, not for one model: with A running and B queued, the caller who asked
// for A through the queue returns after B as well.
Task<void> MLXDownloadManager::awaitDrain() {
  // A finished task counts as none; otherwise a newly queued id would wait with nobody to take it.
  if (!drainTask_ || drainTask_->isFinished()) {
    ++drainGeneration_;
    drainTask_ = async::spawn(drain(weak_from_this(), drainGeneration_));
  }
  // Copied, as the drain resets drainTask_ itself when it ends.
  const auto draining = *drainTask_;
  co_await draining.value();
}

Task<void> MLXDownloadManager::drain(std::weak_ptr<MLXDownloadManager> weak, std::uint64_t generation) {
  while (true) {
    auto self = weak.lock();
    // Checked before an id is removed, so a replaced drain cannot take one from its successor.
    if (!self || self->isShutdown_ || async::isCancelled() || self->drainGeneration_ != generation) break;
    auto next = self->queue_.removeFirst();
    if (!next) break;
    co_await self->runDownload(std::move(*next));
    // The remaining ids stay queued for the resume.
    if (self->status_.kind == MLXDownloadStatus::Kind::paused) break;
  }
  // Only the current drain may clear the handle. If a pause and a resume raise the generation from
  // 1 to 3, the drain of 1 finds 3 and leaves the new handle in place.
  if (auto self = weak.lock(); self && self->drainGeneration_ == generation) self->drainTask_.reset();
}

void MLXDownloadManager::startKitCancellation() {
  auto kit = downloadManager_;
  downloadKitCancellation_ = async::spawn([kit]() -> Task<void> { co_await kit->cancelAll(); });
}

void MLXDownloadManager::pauseDownload() {
  if (status_.kind != MLXDownloadStatus::Kind::downloading || !downloadingModelID_) return;
  // The flag, the paused status and the reached fraction are recorded before the task is
  // cancelled, so whatever the cancellation wakes already finds them.
  isPauseRequested_ = true;
  pausedModelID_ = downloadingModelID_;
  resumeFloorFraction_ = progress_.fractionCompleted;
  progress_.speed.reset();
  status_ = MLXDownloadStatus::paused();
  if (downloadTask_) downloadTask_->cancel();
  downloadTask_.reset();
  startKitCancellation();
  // The drain stops after the cancelled run; a resume starts a new one at once.
  ++drainGeneration_;
  drainTask_.reset();
  publishState();
}

Task<void> MLXDownloadManager::resumeDownload() {
  auto self = shared_from_this();
  if (!pausedModelID_) co_return;
  isPauseRequested_ = false;
  // The paused model goes ahead of those still waiting: with A paused and B, C queued, the order
  // becomes A, B, C.
  queue_.moveToFront(*pausedModelID_);
  co_await awaitDrain();
}

// Resets the run but publishes nothing and leaves the queue and the drain to the caller. After
// deleteModel() the drain can therefore go on with other queued models.
void MLXDownloadManager::stopRun() {
  isPauseRequested_ = false;
  pausedModelID_.reset();
  activeOperationID_.reset();
  if (downloadTask_) downloadTask_->cancel();
  downloadTask_.reset();
  startKitCancellation();
  status_ = MLXDownloadStatus::idle();
  downloadingModelID_.reset();
  failedModelID_.reset();
  currentFileName_.reset();
  currentFileSize_ = 0;
  currentFileDownloadedBytes_ = 0;
  progress_ = {};
  resumeFloorFraction_.reset();
}

void MLXDownloadManager::cancelDownload() {
  // Emptied first, or the drain would start the next model once the current run ends.
  queue_.removeAll();
  stopRun();
  publishState();
}

void MLXDownloadManager::shutdown() {
  if (isShutdown_) return;
  // Set before the cancel, so that the drain and later download() calls stop at it. configure()
  // lifts it again.
  isShutdown_ = true;
  cancelDownload();
}

void MLXDownloadManager::configure(const fs::path& rootDirectory) {
  MLXModelPaths::configureRootDirectory(rootDirectory);
  isShutdown_ = false;
  // The old snapshot describes the former root folder.
  cacheIndex_.invalidate();
}

void MLXDownloadManager::deleteModel(const std::string& modelID) {
  // Refused before anything is stopped or removed, so a model in use keeps its files and its run.
  if (dependencies_.isModelLoaded(modelID)) throw MLXProviderError::modelInUse(modelID);
  repoComponents(modelID);
  const fs::path models = MLXModelPaths::modelsDirectory();
  const fs::path directory = MLXModelPaths::directory(modelID);
  std::error_code error;
  // The id maps to exactly two folders below the models folder; neither may be a link, so the
  // removal never reaches outside the cache.
  if (directory.parent_path().parent_path() != models || fs::is_symlink(fs::symlink_status(directory.parent_path(), error)) ||
      fs::is_symlink(fs::symlink_status(directory, error)))
    throw MLXDownloadError::invalidModelID(modelID);
  // The stopped run is published as a cancel is, whether or not it left anything to remove.
  if (downloadingModelID_ == modelID) {
    stopRun();
    publishState();
  }
  // A waiting entry must go too, or the drain would fetch the model again after its removal.
  queue_.pending.erase(std::remove(queue_.pending.begin(), queue_.pending.end(), modelID), queue_.pending.end());
  if (!fs::exists(fs::symlink_status(directory, error))) return;
  fs::remove_all(directory);
  // Comes after the removal, so the new scan no longer counts the folder.
  publishState();
}

void MLXDownloadManager::setDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond) {
  // Values below 1 mean no limit: 0 and -5 are both stored as none.
  const std::optional<std::int64_t> limit =
      bytesPerSecond && *bytesPerSecond >= 1 ? bytesPerSecond : std::optional<std::int64_t>();
  downloadSpeedLimit_ = limit;
  dependencies_.store->writeDownloadSpeedLimitSynchronously(limit);
  auto kit = downloadManager_;
  // The store is already written at this point; the kit learns of the limit in a task of its own,
  // possibly after this method returns.
  async::spawn([kit, limit]() -> Task<void> { co_await kit->setMaxBytesPerSecond(limit); });
  publishState();
}

}  // namespace kivo::plugin_llm_provider_mlx

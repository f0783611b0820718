// The hub listing and the run of one model of the download manager.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "KitDownload/DownloadManager.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Http/URLSession.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;
namespace async = platform::async;
namespace http = platform::http;
using async::Task;
using platform::foundation::UUID;

namespace {

// Space that must stay free beyond the bytes still to be fetched: 2 × 1024³ bytes, or 2 GiB.
constexpr std::int64_t diskReserveBytes = 2147483648;

// Percent-encodes everything outside the characters a URL path segment may hold as they are.
std::string pathEncoded(const std::string& piece) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned, since std::isalnum and the hex index both need a non-negative
  // value. Encoding works per byte: a space becomes "%20", and a two-byte UTF-8 letter becomes two
  // escapes. "/" is escaped as well, so paths have to be split into pieces first.
  for (const unsigned char c : piece) {
    if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Returns 0 for a missing path, a directory or an empty file alike, so callers can compare the
// result with a listed size without handling errors. Links are followed.
std::int64_t regularFileSize(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

std::string describe(const std::exception_ptr& error) {
  return async::errorMessage(error).value_or("unknown error");
}

}  // namespace

// ---- Hub listing

std::pair<std::string, std::string> MLXDownloadManager::repoComponents(const std::string& modelID) {
  // Both URL builders come through here, so an id without exactly two pieces throws before a
  // request is made.
  const auto parts = MLXModelPaths::pieces(modelID);
  if (parts.size() != 2) throw MLXDownloadError::invalidModelID(modelID);
  return {pathEncoded(parts[0]), pathEncoded(parts[1])};
}

std::string MLXDownloadManager::treeURL(const std::string& modelID, MLXEndpoint endpoint) const {
  const auto [owner, name] = repoComponents(modelID);
  return endpointBaseURL(endpoint) + "/api/models/" + owner + "/" + name + "/tree/main?recursive=true";
}

std::string MLXDownloadManager::fileURL(MLXEndpoint endpoint, const std::string& modelID,
                                        const std::string& path) const {
  const auto [owner, name] = repoComponents(modelID);
  std::string joined;
  // Each piece is encoded on its own so that the separators survive: "sub/a b.json" becomes
  // "sub/a%20b.json".
  for (const auto& piece : MLXModelPaths::pieces(path)) joined += (joined.empty() ? "" : "/") + pathEncoded(piece);
  return endpointBaseURL(endpoint) + "/" + owner + "/" + name + "/resolve/main/" + joined + "?download=true";
}

// Works on the lower-cased path, and the exclusions run before the kept endings, so
// "onnx/config.json" is dropped although ".json" is kept. A name with none of the kept endings is
// dropped as well.
bool MLXDownloadManager::shouldDownload(const std::string& path) {
  const std::string lower = platform::unicode::lowercasedASCII(path);
  const auto parts = MLXModelPaths::pieces(lower);
  const std::string name = parts.empty() ? lower : parts.back();
  if (name == "readme.md" || name == "license") return false;
  if (lower.find("/.git/") != std::string::npos) return false;
  // No listed path may lead out of the model's folder.
  if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p == "." || p == ".."; })) return false;
  // These are looked for anywhere in the path, not just at its start, so "sub/tf_model.json" is
  // dropped too.
  for (const char* excluded : {"onnx/", "flax_", "tf_", "pytorch_"}) {
    if (lower.find(excluded) != std::string::npos) return false;
  }
  for (const char* kept : {".safetensors", ".json", ".txt", ".py", ".jinja", ".model", ".tiktoken"}) {
    if (name.ends_with(kept)) return true;
  }
  return false;
}

Task<std::vector<MLXHFFileEntry>> MLXDownloadManager::fetchTree(std::string modelID, MLXEndpoint endpoint) {
  // Holds the manager alive across the suspension below.
  auto self = shared_from_this();
  http::URLRequest request;
  request.url = treeURL(modelID, endpoint);
  const http::URLSession session;
  http::URLSession::DataResult result = co_await session.data(std::move(request));
  // The two errors lead to different outcomes in fetchFileList: invalidResponse moves on to the
  // other endpoint, while an HTTP status such as 404 ends the lookup.
  if (result.response.statusCode == 0) throw MLXDownloadError::invalidResponse();
  if (result.response.statusCode != 200) throw MLXDownloadError::httpError(result.response.statusCode);
  std::vector<MLXHFFileEntry> kept;
  for (auto& entry : decodeFileEntries(result.data)) {
    if (entry.type == "file" && shouldDownload(entry.path)) kept.push_back(std::move(entry));
  }
  // Sorting by path makes the file order, and with it the index used for progress, independent of
  // the order in which the hub lists files.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  co_return kept;
}

Task<std::vector<MLXHFFileEntry>> MLXDownloadManager::fetchFileList(std::string modelID) {
  auto self = shared_from_this();
  // The preferred endpoint goes first and the remaining one follows, so each is asked at most
  // once.
  std::vector<MLXEndpoint> order{preferredEndpoint_};
  for (const auto endpoint : allMLXEndpoints) {
    if (endpoint != preferredEndpoint_) order.push_back(endpoint);
  }
  std::exception_ptr last;
  for (const auto endpoint : order) {
    std::optional<std::vector<MLXHFFileEntry>> listed;
    try {
      listed = co_await fetchTree(modelID, endpoint);
    } catch (const MLXDownloadError& error) {
      // An endpoint that answered with an HTTP error has settled the matter, so its error goes
      // straight to the caller. Failures to reach or read the endpoint are kept while the next one
      // is tried.
      if (error.kind() != MLXDownloadError::Kind::networkUnreachable &&
          error.kind() != MLXDownloadError::Kind::invalidResponse)
        throw;
      last = std::current_exception();
    } catch (...) {
      last = std::current_exception();
    }
    if (listed) {
      // Remembered so that file URLs built afterwards point to the endpoint that delivered the
      // listing, and the next lookup starts there.
      preferredEndpoint_ = endpoint;
      co_return std::move(*listed);
    }
  }
  // Getting here means every endpoint failed and left its exception in last, so the pointer is
  // set.
  if (const auto normalized = normalizedError(last)) throw *normalized;
  std::rethrow_exception(last);
}

// ---- One model's run

Task<void> MLXDownloadManager::runDownload(std::string modelID) {
  auto self = shared_from_this();
  // Waits for an earlier cancellation in the kit to finish before a new transfer starts, so the
  // two do not overlap. The handle is copied first because the member may change during the
  // suspension.
  if (downloadKitCancellation_) {
    const auto cancelling = *downloadKitCancellation_;
    co_await cancelling.value();
    downloadKitCancellation_.reset();
  }
  // A fresh id makes isActive false for whatever an earlier run still delivers.
  const UUID operationID = UUID::random();
  activeOperationID_ = operationID;
  isPauseRequested_ = false;
  failedModelID_.reset();
  // Resuming the paused model keeps the floor under its fraction; another model drops it, or its
  // progress would start at a foreign value.
  if (pausedModelID_ == modelID) {
    pausedModelID_.reset();
  } else {
    resumeFloorFraction_.reset();
  }
  downloadingModelID_ = modelID;
  status_ = MLXDownloadStatus::downloading();
  progress_ = {};
  publishState();
  auto task = async::spawn(downloadBody(weak_from_this(), operationID, modelID));
  downloadTask_ = task;
  co_await task.value();
  // This covers a paused run, whose id stays active. A completed or failed run has already cleared
  // the id, so the next line drops its finished handle while leaving a newer, still running one
  // alone.
  if (downloadTask_ && activeOperationID_ == operationID) downloadTask_.reset();
  if (downloadTask_ && downloadTask_->isFinished()) downloadTask_.reset();
}

Task<void> MLXDownloadManager::downloadBody(std::weak_ptr<MLXDownloadManager> weak, UUID operationID,
                                            std::string modelID) {
  // Locked once for the whole run, so the manager lives at least until the body ends.
  auto self = weak.lock();
  if (!self) co_return;
  std::exception_ptr failure;
  try {
    co_await self->performDownload(operationID, modelID);
  } catch (...) {
    // Exceptions of the run end here, so awaiting the task in runDownload does not throw them;
    // recordFailure decides what they mean for the state.
    failure = std::current_exception();
  }
  if (failure) self->recordFailure(operationID, modelID, failure);
}

void MLXDownloadManager::checkDiskSpace(std::int64_t totalBytes, const fs::path& directory) const {
  // A listing without sizes adds up to 0 and leaves nothing to check. Unknown free space, read as
  // 0 below, skips the check as well.
  if (totalBytes < 1) return;
  const std::int64_t available = dependencies_.availableCapacity(directory).value_or(0);
  if (available < 1) return;
  const std::int64_t present = std::max<std::int64_t>(0, MLXDownloadCacheIndex::directorySize(directory));
  // Bytes already in the folder are not needed again. With 10 GiB listed and 4 GiB present, 6 GiB
  // remain, so at least 8 GiB must be free including the reserve.
  const std::int64_t remaining = std::max<std::int64_t>(0, totalBytes - present);
  if (available < remaining + diskReserveBytes) throw MLXDownloadError::insufficientDiskSpace(remaining, available);
}

// Reads the totals from progress_, so performDownload has to set them before the first call.
void MLXDownloadManager::applyProgress(std::int64_t completedFiles, std::int64_t bytes, std::optional<double> speed) {
  const std::int64_t total = progress_.totalBytes;
  const std::int64_t files = progress_.totalFiles;
  progress_.completedFiles = completedFiles;
  // A transfer that reports more than the listing promised is held at the total.
  progress_.downloadedBytes = std::clamp<std::int64_t>(bytes, 0, std::max<std::int64_t>(0, total));
  progress_.speed = speed;
  double raw = 0;
  if (total < 1) {
    // Without listed sizes the fraction counts files: 3 of 4 finished gives 0.75.
    raw = files == 0 ? 0 : static_cast<double>(std::max<std::int64_t>(0, completedFiles)) / static_cast<double>(files);
  } else {
    raw = std::min(1.0, static_cast<double>(progress_.downloadedBytes) / static_cast<double>(total));
  }
  // The cap leaves 1 to performDownload, once the model is marked complete. The floor keeps a
  // resumed bar from falling back: with a floor of 0.4 and a raw value of 0.25, 0.4 is shown.
  progress_.fractionCompleted = std::max(resumeFloorFraction_.value_or(0), std::min(raw, 0.99));
}

Task<void> MLXDownloadManager::reportProgress(std::weak_ptr<MLXDownloadManager> weak, UUID operationID,
                                              std::int64_t bytesBefore, std::int64_t fileIndex,
                                              std::int64_t fileDownloadedBytes, std::optional<double> speed) {
  auto self = weak.lock();
  if (!self) co_return;
  self->currentFileDownloadedBytes_ = fileDownloadedBytes;
  // Reports are spawned separately and may run after their run has ended; the id keeps them out of
  // the published progress.
  if (!self->isActive(operationID)) co_return;
  // The zero-based index of the current file equals the number of files before it. With 300 bytes
  // before and 50 in this file, 350 are reported.
  self->applyProgress(fileIndex, bytesBefore + fileDownloadedBytes, speed);
  self->sendState();
}

Task<void> MLXDownloadManager::fetchConfig(std::string modelID) {
  auto self = shared_from_this();
  std::vector<MLXHFFileEntry> files = co_await fetchFileList(modelID);
  const auto entry = std::find_if(files.begin(), files.end(), [](const auto& file) { return file.path == "config.json"; });
  if (entry == files.end()) throw MLXDownloadError::missingRequiredFiles();
  const fs::path directory = MLXModelPaths::directory(modelID);
  const fs::path destination = directory / "config.json";
  // Copied out before the list moves into configListing_, because entry refers to an element of
  // that list.
  const std::optional<std::int64_t> size = entry->size;
  configListing_.emplace(modelID, std::move(files));
  // The listing is already stored at this point, so the next run can use it even when nothing is
  // fetched.
  if (size && regularFileSize(destination) == *size) co_return;
  platform::paths::createDirectories(directory);
  // Carries the same task name and destination that performDownload builds for this file.
  kit_download::DownloadTask task{"mlx-" + modelID + "-config.json", fileURL(preferredEndpoint_, modelID, "config.json"),
                                  destination, size, {}};
  co_await downloadManager_->download(std::move(task), [](const kit_download::DownloadProgress&) {});
  if (size && regularFileSize(destination) != *size) throw MLXDownloadError::incompleteFile("config.json");
}

Task<void> MLXDownloadManager::performDownload(UUID operationID, std::string modelID) {
  auto self = shared_from_this();
  std::vector<MLXHFFileEntry> files;
  // The stored listing serves one run and is then cleared, so a later run asks the hub again.
  if (configListing_ && configListing_->first == modelID) {
    files = std::move(configListing_->second);
    configListing_.reset();
  } else {
    files = co_await fetchFileList(modelID);
  }
  if (files.empty()) throw MLXDownloadError::noFilesAvailable();
  const auto has = [&](const char* path) {
    return std::any_of(files.begin(), files.end(), [&](const auto& entry) { return entry.path == path; });
  };
  // Checked before the folder is created, so a model refused here gets no folder from this run.
  if (!has("config.json") || !has("tokenizer.json")) throw MLXDownloadError::missingRequiredFiles();

  const fs::path directory = MLXModelPaths::directory(modelID);
  platform::paths::createDirectories(directory);
  std::int64_t total = 0;
  // Entries without a size count as 0, so the total can be lower than what really arrives.
  for (const auto& entry : files) total += entry.size.value_or(0);
  checkDiskSpace(total, directory);
  const auto count = static_cast<std::int64_t>(files.size());
  progress_.totalFiles = count;
  progress_.totalBytes = total;
  progress_.completedFiles = 0;
  progress_.downloadedBytes = 0;

  // Sums the sizes of the files already dealt with and is the base to which the current file's
  // bytes are added.
  std::int64_t done = 0;
  for (std::int64_t index = 0; index < count; ++index) {
    async::checkCancellation();
    const MLXHFFileEntry& entry = files[static_cast<std::size_t>(index)];
    fs::path destination = directory;
    for (const auto& piece : MLXModelPaths::pieces(entry.path)) destination /= piece;
    const std::int64_t present = regularFileSize(destination);
    // A file of exactly the listed size is taken as present, which lets a resumed run pass over
    // finished files. With sizes 100 and 300 and the first one present, done becomes 100 and the
    // fraction 0.25.
    if (entry.size && present == *entry.size) {
      done += *entry.size;
      if (isActive(operationID)) {
        applyProgress(index + 1, done, std::nullopt);
        sendState();
      }
      continue;
    }
    currentFileName_ = entry.path;
    currentFileSize_ = entry.size.value_or(0);
    currentFileDownloadedBytes_ = present;
    kit_download::DownloadTask task{"mlx-" + modelID + "-" + entry.path,
                                    fileURL(preferredEndpoint_, modelID, entry.path), destination, entry.size, {}};
    std::weak_ptr<MLXDownloadManager> weak = weak_from_this();
    auto executor = async::MainActor::executor();
    // done and index are captured by value, so each report keeps the base of its own file after
    // the loop moves on. The weak pointer stops the callback from keeping the manager alive, and
    // the spawn moves the state change to the main actor.
    auto onProgress = [weak, operationID, done, index, executor](const kit_download::DownloadProgress& progress) {
      async::spawnOn(executor, reportProgress(weak, operationID, done, index, progress.downloadedBytes,
                                              progress.bytesPerSecond));
    };
    auto transfer = downloadManager_->download(std::move(task), std::move(onProgress));
    co_await std::move(transfer);
    // Measured on disk and not taken from the reports, so a short file is caught before the model
    // can be marked complete.
    const std::int64_t arrived = regularFileSize(destination);
    if (entry.size && arrived != *entry.size) throw MLXDownloadError::incompleteFile(entry.path);
    done += arrived;
    if (isActive(operationID)) {
      applyProgress(index + 1, done, std::nullopt);
      sendState();
    }
  }
  // A run that was cancelled or superseded meanwhile leaves no marker over files someone removed.
  if (!isActive(operationID) || async::isCancelled()) co_return;
  // The marker is written before the index is invalidated, so anything read afresh afterwards
  // finds a marked folder.
  MLXModelPaths::markComplete(directory);
  cacheIndex_.invalidate();
  progress_.fractionCompleted = 1;
  progress_.downloadedBytes = std::max(progress_.downloadedBytes, total);
  progress_.completedFiles = count;
  progress_.speed.reset();
  status_ = MLXDownloadStatus::completed();
  downloadingModelID_.reset();
  pausedModelID_.reset();
  resumeFloorFraction_.reset();
  // With the id cleared, a late report of the last file fails isActive and cannot pull the
  // fraction back below 1.
  activeOperationID_.reset();
  currentFileName_.reset();
  currentFileSize_ = 0;
  currentFileDownloadedBytes_ = 0;
  publishState();
}

void MLXDownloadManager::recordFailure(UUID operationID, const std::string& modelID, const std::exception_ptr& error) {
  if (!isActive(operationID)) return;
  // A pause ends the transfer through an exception too, so it is told apart before anything counts
  // as a failure. The operation id, the downloading model and the floor stay as they are, and
  // nothing is published here.
  if (isPauseRequested_) {
    status_ = MLXDownloadStatus::paused();
    pausedModelID_ = modelID;
    return;
  }
  // An idle status or a shut-down means the run was stopped, so its exception must not turn the
  // state into failed.
  if (status_.kind == MLXDownloadStatus::Kind::idle || isShutdown_) return;
  const auto normalized = normalizedError(error);
  status_ = MLXDownloadStatus::failed(normalized ? normalized->what() : describe(error));
  failedModelID_ = modelID;
  downloadingModelID_.reset();
  activeOperationID_.reset();
  currentFileName_.reset();
  currentFileSize_ = 0;
  currentFileDownloadedBytes_ = 0;
  // Dropping the floor lets a retry show the progress it really finds on disk.
  resumeFloorFraction_.reset();
  publishState();
}

}  // namespace kivo::plugin_llm_provider_mlx

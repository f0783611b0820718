/*
 * Measures the model folders and remembers the outcome. read() calls its scanner only while no
 * snapshot is held, and standardScan() does the actual walk over the disk.
 */
#include "PluginLLMProviderMLX/MLXDownloadCacheIndex.hpp"

#include <system_error>

#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;

// The reference is good only until invalidate() drops the snapshot. A scanner that throws leaves
// none behind, so the next call scans again.
const MLXDownloadCacheIndex::Snapshot& MLXDownloadCacheIndex::read(const Scanner& scanner) {
  if (!snapshot_) {
    ++scanCount_;
    snapshot_ = scanner();
  }
  return *snapshot_;
}

std::int64_t MLXDownloadCacheIndex::directorySize(const fs::path& directory) {
  std::int64_t total = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(directory, error), end;
  if (error) return 0;
  for (; it != end; it.increment(error)) {
    // A walk that breaks off midway yields the bytes counted so far.
    if (error) break;
    if (it->path().filename().string().starts_with(".")) {
      std::error_code ignored;
      // Skipping the entry alone would still descend into the hidden folder.
      if (it->is_directory(ignored)) it.disable_recursion_pending();
      continue;
    }
    std::error_code ignored;
    // Does not follow links, so a link to a file is not taken for a regular one.
    const auto status = it->symlink_status(ignored);
    if (ignored || !fs::is_regular_file(status)) continue;
    const auto size = it->file_size(ignored);
    if (!ignored) total += static_cast<std::int64_t>(size);
  }
  return total;
}

MLXDownloadCacheIndex::Snapshot MLXDownloadCacheIndex::standardScan(std::int64_t memoryGB) {
  Snapshot snapshot;
  for (const auto& row : MLXProviderCatalog::models(memoryGB)) {
    const auto directory = MLXModelPaths::directory(row.id);
    if (!MLXModelPaths::isModelDownloaded(directory)) continue;
    snapshot.downloadedModelIDs.insert(row.id);
    snapshot.downloadedModelSizesBytes[row.id] = directorySize(directory);
  }
  snapshot.cacheSizeBytes = directorySize(MLXModelPaths::modelsDirectory());
  return snapshot;
}

}  // namespace kivo::plugin_llm_provider_mlx

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace kivo::plugin_llm_provider_mlx {

// The last scan of the model cache, kept until something that changes the cache drops it: the
// settings pages ask often, and a scan walks every model folder.
class MLXDownloadCacheIndex {
 public:
  struct Snapshot {
    std::set<std::string> downloadedModelIDs;  // catalogue rows that fit the machine, complete on disk
    std::map<std::string, std::int64_t> downloadedModelSizesBytes;
    std::int64_t cacheSizeBytes = 0;  // the whole models folder, downloaded or not

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  using Scanner = std::function<Snapshot()>;

  // The snapshot, scanning with `scanner` first when there is none.
  const Snapshot& read(const Scanner& scanner);
  void invalidate() { snapshot_.reset(); }

  const std::optional<Snapshot>& snapshot() const noexcept { return snapshot_; }
  std::int64_t scanCount() const noexcept { return scanCount_; }

  // The standard scan: catalogue rows that fit `memoryGB` and are complete, with their folder sizes,
  // and the size of the whole models folder.
  static Snapshot standardScan(std::int64_t memoryGB);
  // Bytes of the files below a directory, hidden ones (markers, resume records) and links not
  // counted; 0 when it cannot be walked.
  static std::int64_t directorySize(const std::filesystem::path& directory);

 private:
  std::optional<Snapshot> snapshot_;
  std::int64_t scanCount_ = 0;
};

}  // namespace kivo::plugin_llm_provider_mlx

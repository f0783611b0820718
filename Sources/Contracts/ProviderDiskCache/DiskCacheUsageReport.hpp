#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::provider_disk_cache {

// The disk use of one folder directly under the cache root.
struct DiskCacheBucketUsage {
  std::string pluginID;        // the folder's name (the plugin id when the folder naming kept it)
  std::int64_t byteCount = 0;  // sizes of the regular files in its "objects" folder
  std::int64_t entryCount = 0;

  friend bool operator==(const DiskCacheBucketUsage&, const DiskCacheBucketUsage&) = default;
};

struct DiskCacheUsageReport {
  std::vector<DiskCacheBucketUsage> buckets;  // ascending folder name
  std::int64_t totalBytes = 0;

  static const DiskCacheUsageReport& empty();

  friend bool operator==(const DiskCacheUsageReport&, const DiskCacheUsageReport&) = default;
};

inline const DiskCacheUsageReport& DiskCacheUsageReport::empty() {
  static const DiskCacheUsageReport report{};
  return report;
}

}  // namespace kivo::provider_disk_cache

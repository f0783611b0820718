#pragma once

#include <memory>
#include <string>

#include "ProviderDiskCache/DiskCacheBucket.hpp"
#include "ProviderDiskCache/DiskCachePolicy.hpp"
#include "ProviderDiskCache/DiskCacheUsageReport.hpp"

namespace kivo::provider_disk_cache {

// The disk cache service: a private bucket per plugin under one cache root. Nothing throws.
class DiskCacheProviding {
 public:
  virtual ~DiskCacheProviding() = default;

  // The plugin's bucket; asking again for an existing bucket replaces its policy.
  virtual Task<std::shared_ptr<DiskCacheBucket>> bucket(std::string pluginID, DiskCachePolicy policy) = 0;
  // Disk use of every folder under the cache root, read from the disk alone.
  virtual Task<DiskCacheUsageReport> usageReport() = 0;
  virtual Task<void> clearBucket(std::string pluginID) = 0;
  virtual Task<void> clearAll() = 0;

  // With DiskCachePolicy::standard().
  Task<std::shared_ptr<DiskCacheBucket>> bucket(std::string pluginID) {
    return bucket(std::move(pluginID), DiskCachePolicy::standard());
  }
};

}  // namespace kivo::provider_disk_cache

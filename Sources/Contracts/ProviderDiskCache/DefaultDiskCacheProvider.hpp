#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Executor.hpp"
#include "ProviderDiskCache/DefaultDiskCacheBucket.hpp"
#include "ProviderDiskCache/DiskCacheProviding.hpp"

namespace kivo::provider_disk_cache {

// The disk cache service: one bucket object per bucket folder under the cache root, kept until the
// whole cache is cleared. An actor on a serial executor of its own; directory walks and deletions
// run on the worker pool at utility priority while the provider keeps serving.
class DefaultDiskCacheProvider final : public DiskCacheProviding,
                                       public logging_kit::SuperLog<DefaultDiskCacheProvider>,
                                       public std::enable_shared_from_this<DefaultDiskCacheProvider> {
 public:
  static std::string emoji() { return "📦"; }

  // Without a root, defaultCacheRootDirectory(); with one, its standardised form, created (0700)
  // when missing. A root that cannot be created is logged and kept. With an executor the provider
  // and all its buckets run on it (tests pass a manual one); without, each gets its own.
  static std::shared_ptr<DefaultDiskCacheProvider> make(
      std::optional<std::filesystem::path> cacheRootDirectory = std::nullopt,
      platform::async::ExecutorPtr executor = nullptr);

  // <user caches folder, else the private temporary directory>/com.vorlane.Kivo/DiskCache, created.
  static std::filesystem::path defaultCacheRootDirectory();

  // The folder name of a plugin's bucket: the id itself when it is safe as one path component,
  // otherwise a sanitised form with a digest suffix. Never empty, ".", ".." or containing "/".
  static std::string bucketDirectoryName(std::string_view pluginID);

  const std::filesystem::path& cacheRootDirectory() const { return cacheRootDirectory_; }

  using DiskCacheProviding::bucket;
  Task<std::shared_ptr<DiskCacheBucket>> bucket(std::string pluginID, DiskCachePolicy policy) override;
  Task<DiskCacheUsageReport> usageReport() override;
  Task<void> clearBucket(std::string pluginID) override;
  Task<void> clearAll() override;

  DefaultDiskCacheProvider(std::filesystem::path cacheRootDirectory, platform::async::ExecutorPtr executor,
                           platform::async::ExecutorPtr bucketExecutor);

 private:
  static void ensureDirectory(const std::filesystem::path& directory);
  static std::vector<DiskCacheBucketUsage> scanUsage(const std::filesystem::path& root);
  static void removeContents(const std::filesystem::path& folder);

  const std::filesystem::path cacheRootDirectory_;
  std::map<std::string, std::shared_ptr<DefaultDiskCacheBucket>> buckets_;
  const platform::async::ExecutorPtr executor_;
  const platform::async::ExecutorPtr bucketExecutor_;  // none: a serial executor per bucket
};

}  // namespace kivo::provider_disk_cache

#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderDiskCache/DiskCacheBucket.hpp"
#include "ProviderDiskCache/DiskCacheEntry.hpp"
#include "ProviderDiskCache/DiskCachePolicy.hpp"

namespace kivo::provider_disk_cache {

// A bucket folder with an "objects" folder of "<sha256 of key>.bin" files and a "manifest.json"
// index beside it. An actor: every operation runs on the bucket's serial executor, whole, without
// suspending. The folder is read once, lazily, at the first operation; a bucket whose folder (or
// objects folder) leads out of its parent through a symbolic link is invalidated for good.
//
// Reads and location lookups update the access time in memory and write the manifest once, 0.5 s
// after the last access of a burst; stores, imports and removals write it at once.
class DefaultDiskCacheBucket final : public DiskCacheBucket,
                                     public logging_kit::SuperLog<DefaultDiskCacheBucket>,
                                     public std::enable_shared_from_this<DefaultDiskCacheBucket> {
 public:
  static std::string emoji() { return "📦"; }

  // Touches no file. Without an executor the bucket gets a serial executor of its own; tests pass
  // a manual one.
  static std::shared_ptr<DefaultDiskCacheBucket> make(std::string pluginID, std::filesystem::path directory,
                                                      DiskCachePolicy policy,
                                                      platform::async::ExecutorPtr executor = nullptr);

  const std::string& pluginID() const override { return pluginID_; }
  const std::filesystem::path& directory() const { return directory_; }
  const std::filesystem::path& objectsDirectory() const { return objectsDirectory_; }
  const std::filesystem::path& manifestURL() const { return manifestURL_; }

  using DiskCacheBucket::importFile;
  using DiskCacheBucket::store;
  Task<bool> store(Bytes data, std::string key, DiskCacheStoreOptions options) override;
  Task<bool> importFile(std::filesystem::path source, std::string key, DiskCacheStoreOptions options) override;
  Task<std::optional<Bytes>> data(std::string key) override;
  Task<std::optional<std::filesystem::path>> fileURL(std::string key) override;
  Task<void> remove(std::string key) override;
  Task<void> removeAll(std::string tag) override;
  Task<void> removeAll() override;
  Task<std::int64_t> usedBytes() override;

  // Used by the provider. A loaded, live bucket applies a new policy at once (expiry, size limit,
  // manifest); `invalidate()` makes every later operation answer its empty result.
  Task<void> updatePolicy(DiskCachePolicy policy);
  Task<void> invalidate();

  DefaultDiskCacheBucket(std::string pluginID, std::filesystem::path directory, DiskCachePolicy policy,
                         platform::async::ExecutorPtr executor);

 private:
  template <class R, class Body>
  Task<R> run(Body body);

  // The bodies, run on the executor.
  bool guard();
  void ensureLoaded();
  bool isContainedInCacheRoot() const;
  bool storeNow(const Bytes& data, const std::string& key, const DiskCacheStoreOptions& options);
  bool importNow(const std::filesystem::path& source, const std::string& key, const DiskCacheStoreOptions& options);
  std::optional<Bytes> dataNow(const std::string& key);
  std::optional<std::filesystem::path> fileURLNow(const std::string& key);
  void removeNow(const std::string& key);
  void removeAllTaggedNow(const std::string& tag);
  void removeAllNow();
  void updatePolicyNow(DiskCachePolicy policy);
  void invalidateNow();

  // An unexpired entry for the key, or none after dropping an expired one.
  const DiskCacheEntry* liveEntry(const std::string& name);
  std::filesystem::path objectFile(const std::string& name) const;
  void recordEntry(const std::string& name, std::int64_t byteCount, const DiskCacheStoreOptions& options);
  void touch(const std::string& name);
  void scheduleAccessSave();
  void removeEntry(const std::string& name);
  void purgeExpired();
  void enforceSizeLimit();
  void persistManifest();
  void cancelAccessSave();

  const std::string pluginID_;
  const std::filesystem::path directory_;
  const std::filesystem::path objectsDirectory_;
  const std::filesystem::path manifestURL_;
  DiskCachePolicy policy_;
  std::unordered_map<std::string, DiskCacheEntry> entries_;
  std::int64_t totalBytes_ = 0;
  bool loaded_ = false;
  bool invalidated_ = false;
  platform::async::TaskHandle<void> accessSaveTask_;
  const platform::async::ExecutorPtr executor_;
};

}  // namespace kivo::provider_disk_cache

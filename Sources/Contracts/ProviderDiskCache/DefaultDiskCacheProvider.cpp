/*
 * Hands out one bucket object per plugin folder under a cache root, and measures or clears those
 * folders. The asynchronous operations run on the provider's serial executor, where the map of
 * buckets is read and changed without a lock; the folder name derived from the plugin id is both
 * the map key and the path component. Folder walks and deletions go to the worker pool with copied
 * paths, so they touch no provider state. Other operations may run during a co_await, so code
 * holds its own shared pointers across one instead of references into the map.
 */
#include "ProviderDiskCache/DefaultDiskCacheProvider.hpp"

#include <algorithm>
#include <system_error>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/CharacterSets.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Normalization.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "ProviderDiskCache/ActorCall.hpp"
#include "ProviderDiskCache/PathForm.hpp"
#include "ProviderDiskCache/Sha256Hex.hpp"

namespace kivo::provider_disk_cache {
namespace {

namespace fs = std::filesystem;
namespace plog = platform::log;
namespace async = platform::async;

const plog::Logger& providerLogger() {
  static const plog::Logger logger("com.vorlane.kivo.provider-disk-cache", "ProviderDiskCache");
  return logger;
}

constexpr const char* fallbackBundleIdentifier = "com.vorlane.Kivo";

}  // namespace

std::shared_ptr<DefaultDiskCacheProvider> DefaultDiskCacheProvider::make(std::optional<fs::path> cacheRootDirectory,
                                                                         async::ExecutorPtr executor) {
  fs::path root;
  if (cacheRootDirectory) {
    root = detail::standardized(*cacheRootDirectory);
    ensureDirectory(root);
  } else {
    root = defaultCacheRootDirectory();
  }
  // Copied before the default is filled in: a null here tells each bucket to make its own serial
  // executor. Copying after the next line would put all buckets on the provider's executor.
  async::ExecutorPtr bucketExecutor = executor;
  if (!executor) executor = async::SerialExecutor::make("disk-cache-provider");
  return std::make_shared<DefaultDiskCacheProvider>(std::move(root), std::move(executor), std::move(bucketExecutor));
}

// Instances must be owned by a shared_ptr, as make() arranges, because the operations call
// shared_from_this(), which throws otherwise.
DefaultDiskCacheProvider::DefaultDiskCacheProvider(fs::path cacheRootDirectory, async::ExecutorPtr executor,
                                                   async::ExecutorPtr bucketExecutor)
    : cacheRootDirectory_(std::move(cacheRootDirectory)),
      executor_(std::move(executor)),
      bucketExecutor_(std::move(bucketExecutor)) {}

fs::path DefaultDiskCacheProvider::defaultCacheRootDirectory() {
  fs::path base;
  if (auto caches = platform::paths::cachesDirectory()) {
    base = *caches;
  } else {
    base = platform::paths::temporaryDirectory();
  }
  const fs::path root = base / fallbackBundleIdentifier / "DiskCache";
  ensureDirectory(root);
  return root;
}

// A failure is logged and not returned, so callers carry on with a root that may not exist.
void DefaultDiskCacheProvider::ensureDirectory(const fs::path& directory) {
  std::error_code error;
  platform::paths::createDirectories(directory, error);
  if (error) {
    providerLogger().error(plog::pub(t()), "Failed to create directory ", plog::pub(directory), ": ",
                           plog::pub(error.message()));
  }
}

std::string DefaultDiskCacheProvider::bucketDirectoryName(std::string_view pluginID) {
  const std::string digest = sha256Hex(pluginID);
  // The digest covers the whole id, so long ids that share a beginning still get different names.
  // The limit counts graphemes, not bytes.
  if (platform::unicode::graphemeCount(pluginID) > 200) return "bucket-" + digest.substr(0, 16);

  std::string sanitized;
  for (std::size_t offset = 0; offset < pluginID.size();) {
    const auto scalar = platform::unicode::decodeUTF8(pluginID, offset);
    // An invalid UTF-8 sequence is replaced by "-" like any other rejected character, and the
    // offset moves on by the decoded length either way.
    const bool kept = scalar.valid && (platform::unicode::isAlphanumeric(scalar.value) || scalar.value == U'.' ||
                                       scalar.value == U'-' || scalar.value == U'_');
    if (kept)
      sanitized.append(pluginID.substr(offset, scalar.length));
    else
      sanitized.push_back('-');
    offset += scalar.length;
  }

  if (sanitized == pluginID) {
    // These ids pass the character filter unchanged, yet as a path component they would mean the
    // cache root itself or its parent, so they get a digest name.
    if (pluginID.empty() || pluginID == "." || pluginID == "..") return "bucket-" + digest.substr(0, 16);
    return sanitized;
  }
  // Trims dots and dashes from both ends: "/x/" becomes "-x-", then "x", and the result is "x-"
  // plus eight digest digits. "///" leaves nothing to keep, so its stem is "bucket". The digest
  // keeps apart ids that sanitise alike, such as "a/b" and "a:b".
  const std::size_t first = sanitized.find_first_not_of(".-");
  std::string stem = first == std::string::npos ? std::string("bucket")
                                                : sanitized.substr(first, sanitized.find_last_not_of(".-") - first + 1);
  return stem + "-" + digest.substr(0, 8);
}

Task<std::shared_ptr<DiskCacheBucket>> DefaultDiskCacheProvider::bucket(std::string pluginID, DiskCachePolicy policy) {
  return detail::onActor(executor_,
                         [self = shared_from_this(), pluginID = std::move(pluginID),
                          policy = std::move(policy)]() -> Task<std::shared_ptr<DiskCacheBucket>> {
                           const std::string name = bucketDirectoryName(pluginID);
                           if (auto found = self->buckets_.find(name); found != self->buckets_.end()) {
                             // The local copy keeps the bucket alive if clearAll() empties the map
                             // during the wait. The latest caller's policy replaces the earlier
                             // one for everybody who holds this bucket.
                             std::shared_ptr<DefaultDiskCacheBucket> existing = found->second;
                             co_await existing->updatePolicy(policy);
                             co_return existing;
                           }
                           // There is no co_await between the failed lookup and the emplace, so
                           // two requests for one name cannot create two buckets over the same
                           // folder.
                           auto created = DefaultDiskCacheBucket::make(pluginID, self->cacheRootDirectory_ / name,
                                                                       policy, self->bucketExecutor_);
                           self->buckets_.emplace(name, created);
                           co_return created;
                         });
}

Task<DiskCacheUsageReport> DefaultDiskCacheProvider::usageReport() {
  // Captures just the root path, and measures what is on disk, so folders without a live bucket
  // object are counted too.
  return detail::onActor(executor_, [root = cacheRootDirectory_]() -> Task<DiskCacheUsageReport> {
    DiskCacheUsageReport report;
    auto blocking = [root] { return scanUsage(root); };
    report.buckets = co_await async::runBlocking(std::move(blocking), async::WorkPriority::utility);
    for (const DiskCacheBucketUsage& usage : report.buckets) report.totalBytes += usage.byteCount;
    co_return report;
  });
}

Task<void> DefaultDiskCacheProvider::clearBucket(std::string pluginID) {
  return detail::onActor(executor_, [self = shared_from_this(), pluginID = std::move(pluginID)]() -> Task<void> {
    const std::string name = bucketDirectoryName(pluginID);
    if (auto found = self->buckets_.find(name); found != self->buckets_.end()) {
      // A live bucket has an index in memory, so it must do the removal itself; deleting its
      // folder from here would leave entries pointing at missing files. The bucket object stays in
      // the map and usable.
      std::shared_ptr<DefaultDiskCacheBucket> live = found->second;
      co_await live->removeAll();
      co_return;
    }
    const fs::path folder = self->cacheRootDirectory_ / name;
    auto blocking = [folder] {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    };
    co_await async::runBlocking(std::move(blocking), async::WorkPriority::utility);
  });
}

Task<void> DefaultDiskCacheProvider::clearAll() {
  return detail::onActor(executor_, [self = shared_from_this()]() -> Task<void> {
    std::vector<std::shared_ptr<DefaultDiskCacheBucket>> live;
    // Pointers are copied first because the map could change during the waits below, which would
    // break an iteration over it.
    for (const auto& [name, bucket] : self->buckets_) live.push_back(bucket);
    // Invalidation comes before deletion: callers may still hold these buckets, and a later store
    // through one would otherwise write into the cleared root. Emptying the map makes the next
    // request build a fresh bucket.
    for (const auto& bucket : live) co_await bucket->invalidate();
    self->buckets_.clear();
    const fs::path root = self->cacheRootDirectory_;
    auto blocking = [root] { removeContents(root); };
    co_await async::runBlocking(std::move(blocking), async::WorkPriority::utility);
  });
}

std::vector<DiskCacheBucketUsage> DefaultDiskCacheProvider::scanUsage(const fs::path& root) {
  std::error_code error;
  std::vector<std::pair<std::string, std::string>> names;  // (composed form for ordering, name)
  for (fs::directory_iterator iterator(root, error), end; !error && iterator != end; iterator.increment(error)) {
    const std::string name = iterator->path().filename().string();
    names.emplace_back(platform::unicode::canonicalComposition(name), name);
  }
  if (error) return {};
  // Pairs sort by composed form first, so names that differ only in Unicode composition sit
  // together, with the raw name as tie-break.
  std::sort(names.begin(), names.end());

  std::vector<DiskCacheBucketUsage> usages;
  for (const auto& [composed, name] : names) {
    std::error_code folderError;
    if (!fs::is_directory(root / name, folderError)) continue;
    DiskCacheBucketUsage usage{name, 0, 0};
    std::error_code listError;
    // Only the objects folder is measured, so the manifest adds nothing. If it is missing or
    // unreadable, the bucket is still listed with what was counted so far, possibly zero; a failed
    // listing of the root, by contrast, empties the whole result.
    for (fs::directory_iterator item(root / name / "objects", listError), end; !listError && item != end;
         item.increment(listError)) {
      std::error_code attributeError;
      // symlink_status does not follow links, so a link to a file elsewhere is not counted as
      // cached bytes.
      const fs::file_status status = item->symlink_status(attributeError);
      if (attributeError || !fs::is_regular_file(status)) continue;
      const std::uintmax_t size = item->file_size(attributeError);
      if (attributeError) continue;
      usage.byteCount += static_cast<std::int64_t>(size);
      usage.entryCount += 1;
    }
    usages.push_back(std::move(usage));
  }
  return usages;
}

void DefaultDiskCacheProvider::removeContents(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> items;
  for (fs::directory_iterator iterator(folder, error), end; !error && iterator != end; iterator.increment(error)) {
    // Paths are collected before anything is deleted, since whether a directory iterator notices
    // changes made during the walk is unspecified. The folder itself remains, and one item that
    // fails to delete does not stop the others.
    items.push_back(iterator->path());
  }
  for (const fs::path& item : items) {
    std::error_code ignored;
    fs::remove_all(item, ignored);
  }
}

}  // namespace kivo::provider_disk_cache

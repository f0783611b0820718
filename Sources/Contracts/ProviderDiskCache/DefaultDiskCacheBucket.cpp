/*
 * Keeps one plugin's cached data as files named by a SHA-256 hash of their key, with an in-memory
 * index of sizes, dates, tags, pins and expiries that is mirrored to a manifest. Public operations
 * go through run(), which calls a non-suspending body on the bucket's executor, so on a serial
 * executor they do not interleave. All bodies but those of updatePolicy and invalidate start with
 * guard(), which loads the index at first use and refuses work after invalidation. Stores write
 * the file, then the index, then trim and save the manifest; successful reads only schedule a
 * later save.
 */
#include "ProviderDiskCache/DefaultDiskCacheBucket.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Unicode/Normalization.hpp"
#include "ProviderDiskCache/ActorCall.hpp"
#include "ProviderDiskCache/DiskCacheManifest.hpp"
#include "ProviderDiskCache/PathForm.hpp"
#include "ProviderDiskCache/Sha256Hex.hpp"

namespace kivo::provider_disk_cache {
namespace {

namespace fs = std::filesystem;
namespace plog = platform::log;
namespace async = platform::async;

const plog::Logger& bucketLogger() {
  static const plog::Logger logger("com.vorlane.kivo.provider-disk-cache", "DiskCacheBucket");
  return logger;
}

// An unreadable time counts as now, so such a file looks freshly used and is among the last to be
// evicted.
Date modificationDate(const fs::path& file) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(file, error);
  if (error) return Date::now();
  return Date::fromTimePoint(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
}

std::int64_t fileSize(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// A pinned entry does not expire, nor does one without an expiry. An expiry exactly equal to now
// already counts as past, so a lifetime of 0 seconds ends at once.
bool isExpired(const DiskCacheEntry& entry, Date now) {
  return !entry.pinned && entry.expiresAt && !(*entry.expiresAt > now);
}

// The caller passes the tag already composed; only the entry's tags are converted here. An
// accented letter stored as one code point thus matches the same letter followed by a combining
// accent.
bool hasTag(const DiskCacheEntry& entry, const std::string& composedTag) {
  return std::any_of(entry.tags.begin(), entry.tags.end(), [&](const std::string& tag) {
    return platform::unicode::canonicalComposition(tag) == composedTag;
  });
}

}  // namespace

// A null executor gives the bucket a serial one of its own. The result must be owned by a
// shared_ptr, because run() calls shared_from_this(), which throws otherwise.
std::shared_ptr<DefaultDiskCacheBucket> DefaultDiskCacheBucket::make(std::string pluginID, fs::path directory,
                                                                     DiskCachePolicy policy,
                                                                     async::ExecutorPtr executor) {
  if (!executor) executor = async::SerialExecutor::make("disk-cache-bucket." + pluginID);
  return std::make_shared<DefaultDiskCacheBucket>(std::move(pluginID), std::move(directory), std::move(policy),
                                                  std::move(executor));
}

DefaultDiskCacheBucket::DefaultDiskCacheBucket(std::string pluginID, fs::path directory, DiskCachePolicy policy,
                                               async::ExecutorPtr executor)
    : pluginID_(std::move(pluginID)),
      directory_(detail::standardized(directory)),
      objectsDirectory_(directory_ / "objects"),
      manifestURL_(directory_ / "manifest.json"),
      policy_(std::move(policy)),
      executor_(std::move(executor)) {}

// The task holds a shared_ptr, so the bucket survives a caller that drops it during an operation.
// The body runs later on the executor, which is why the operations move their arguments into it
// instead of capturing references.
template <class R, class Body>
Task<R> DefaultDiskCacheBucket::run(Body body) {
  return detail::onActor(
      executor_, [self = shared_from_this(), body = std::move(body)]() mutable -> Task<R> { co_return body(*self); });
}

// MARK: Protocol operations

Task<bool> DefaultDiskCacheBucket::store(Bytes data, std::string key, DiskCacheStoreOptions options) {
  return run<bool>([data = std::move(data), key = std::move(key), options = std::move(options)](auto& self) {
    return self.storeNow(data, key, options);
  });
}

Task<bool> DefaultDiskCacheBucket::importFile(fs::path source, std::string key, DiskCacheStoreOptions options) {
  return run<bool>([source = std::move(source), key = std::move(key), options = std::move(options)](auto& self) {
    return self.importNow(source, key, options);
  });
}

Task<std::optional<Bytes>> DefaultDiskCacheBucket::data(std::string key) {
  return run<std::optional<Bytes>>([key = std::move(key)](auto& self) { return self.dataNow(key); });
}

Task<std::optional<fs::path>> DefaultDiskCacheBucket::fileURL(std::string key) {
  return run<std::optional<fs::path>>([key = std::move(key)](auto& self) { return self.fileURLNow(key); });
}

Task<void> DefaultDiskCacheBucket::remove(std::string key) {
  return run<void>([key = std::move(key)](auto& self) { self.removeNow(key); });
}

Task<void> DefaultDiskCacheBucket::removeAll(std::string tag) {
  return run<void>([tag = std::move(tag)](auto& self) { self.removeAllTaggedNow(tag); });
}

Task<void> DefaultDiskCacheBucket::removeAll() {
  return run<void>([](auto& self) { self.removeAllNow(); });
}

// Asking for the size can trigger the first load, with its purge and eviction. An invalidated
// bucket reports 0.
Task<std::int64_t> DefaultDiskCacheBucket::usedBytes() {
  return run<std::int64_t>([](auto& self) { return self.guard() ? self.totalBytes_ : std::int64_t{0}; });
}

Task<void> DefaultDiskCacheBucket::updatePolicy(DiskCachePolicy policy) {
  return run<void>([policy = std::move(policy)](auto& self) { self.updatePolicyNow(policy); });
}

Task<void> DefaultDiskCacheBucket::invalidate() {
  return run<void>([](auto& self) { self.invalidateNow(); });
}

// MARK: Bodies

bool DefaultDiskCacheBucket::guard() {
  if (invalidated_) return false;
  ensureLoaded();
  // Tested again because loading itself invalidates a bucket whose path fails the containment
  // check.
  return !invalidated_;
}

// Rebuilds the index from the object files and takes from the manifest what the files cannot tell,
// such as tags, pins and expiry. A manifest entry without a file is dropped, unless the directory
// could not be listed.
void DefaultDiskCacheBucket::ensureLoaded() {
  if (loaded_) return;
  // Set before the work, so loading is tried once and a failed containment check is not repeated.
  loaded_ = true;
  // Must come before the directories are created and stray items deleted, or both could happen
  // outside the cache root.
  if (!isContainedInCacheRoot()) {
    invalidated_ = true;
    bucketLogger().error(plog::pub(t()), "bucket path escapes cache root, invalidated: ", plog::pub(directory_));
    return;
  }
  std::error_code error;
  platform::paths::createDirectories(objectsDirectory_, error);

  std::unordered_map<std::string, DiskCacheEntry> manifestEntries;
  if (auto text = platform::paths::readFile(manifestURL_, error)) {
    if (auto manifest = decodeDiskCacheManifest(*text)) manifestEntries = std::move(manifest->entries);
  }

  std::vector<fs::path> items;
  bool listed = true;
  {
    fs::directory_iterator iterator(objectsDirectory_, error);
    const fs::directory_iterator end;
    while (!error && iterator != end) {
      items.push_back(iterator->path());
      iterator.increment(error);
    }
    // Also false when the listing broke off midway: a partial list would drop the entries of the
    // files not reached.
    listed = !error;
  }

  std::unordered_map<std::string, DiskCacheEntry> index;
  if (listed) {
    for (const fs::path& item : items) {
      const std::string fileName = item.filename().string();
      // Removes whatever is not an object file, for instance the ".import-" temporary of an import
      // that was interrupted.
      if (fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".bin") != 0) {
        fs::remove_all(item, error);
        continue;
      }
      const std::string name = fileName.substr(0, fileName.size() - 4);
      const std::int64_t size = fileSize(item);
      DiskCacheEntry entry;
      // A file unknown to the manifest, such as one written just before the process ended, is kept
      // without tags, pin or expiry.
      if (auto known = manifestEntries.find(name); known != manifestEntries.end()) {
        entry = known->second;
      } else {
        entry.createdAt = entry.lastAccess = modificationDate(item);
      }
      // The size on disk replaces the one in the manifest, so totalBytes_ reflects the real files.
      entry.byteCount = size;
      index.insert_or_assign(name, std::move(entry));
    }
  } else {
    // Without a listing the files cannot be matched; the manifest is the best index there is, and
    // dropping it would lose every pin, tag and expiry.
    index = std::move(manifestEntries);
  }

  entries_ = std::move(index);
  totalBytes_ = 0;
  for (const auto& [name, entry] : entries_) totalBytes_ += entry.byteCount;
  purgeExpired();
  enforceSizeLimit();
  persistManifest();
}

// Resolves symbolic links in the existing part of each path before comparing. If /cache/p links to
// /other/x, the bucket resolves to /other/x, which is not below /cache, and the check fails. The
// objects directory is tested the same way against the bucket, and an error while resolving counts
// as not contained.
bool DefaultDiskCacheBucket::isContainedInCacheRoot() const {
  std::error_code error;
  const fs::path bucketPath = detail::standardized(fs::weakly_canonical(directory_, error));
  if (error) return false;
  const fs::path rootPath = detail::standardized(fs::weakly_canonical(directory_.parent_path(), error));
  if (error || !detail::isStrictlyBelow(bucketPath, rootPath)) return false;
  const fs::path objectsPath = detail::standardized(fs::weakly_canonical(objectsDirectory_, error));
  return !error && detail::isStrictlyBelow(objectsPath, bucketPath);
}

fs::path DefaultDiskCacheBucket::objectFile(const std::string& name) const {
  return objectsDirectory_ / (name + ".bin");
}

// True means that the file was written, not that it is still cached: the trimming that follows can
// remove the new entry too, if its lifetime is 0 or it alone exceeds the limit.
bool DefaultDiskCacheBucket::storeNow(const Bytes& data, const std::string& key, const DiskCacheStoreOptions& options) {
  if (!guard()) return false;
  const std::string name = sha256Hex(key);
  std::error_code error;
  // Repeated on each store because removeAll() deletes this directory.
  platform::paths::createDirectories(objectsDirectory_, error);
  if (!error) platform::paths::writeFileAtomically(objectFile(name), platform::foundation::ByteView(data), error);
  if (error) {
    bucketLogger().error(plog::pub(t()), "store failed for ", plog::pub(pluginID_), ": ", plog::pub(error.message()));
    return false;
  }
  recordEntry(name, static_cast<std::int64_t>(data.size()), options);
  // Expired entries go first, so their space is freed before live ones are considered for
  // eviction.
  purgeExpired();
  enforceSizeLimit();
  persistManifest();
  return true;
}

// Moves the source into the cache: on success it no longer belongs at its old place, whether it
// was renamed or copied and then deleted. A failure to delete the copied source is ignored, and
// the import still counts as done.
bool DefaultDiskCacheBucket::importNow(const fs::path& source, const std::string& key,
                                       const DiskCacheStoreOptions& options) {
  if (!guard()) return false;
  const std::string name = sha256Hex(key);
  const fs::path destination = objectFile(name);
  // The temporary lies in the objects directory so that the final rename stays within one
  // directory. The random part keeps it apart from leftovers of earlier imports.
  const fs::path temporary =
      objectsDirectory_ / (name + ".import-" + platform::foundation::UUID::random().uuidString());
  auto fail = [&](const std::error_code& error) {
    bucketLogger().error(plog::pub(t()), "file import failed for ", plog::pub(pluginID_), ": ",
                         plog::pub(error.message()));
    return false;
  };

  std::error_code error;
  platform::paths::createDirectories(objectsDirectory_, error);
  if (error) return fail(error);

  bool copied = false;
  fs::rename(source, temporary, error);
  // A rename fails across file systems, for example, so copying is the fallback.
  if (error) {
    fs::copy_file(source, temporary, error);
    if (error) {
      // A second error variable keeps the cleanup from overwriting the error that is about to be
      // logged.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return fail(error);
    }
    copied = true;
  }

  // rename() replaces an existing object file in one step.
  fs::rename(temporary, destination, error);
  if (error) {
    std::error_code ignored;
    if (copied) {
      fs::remove(temporary, ignored);
    } else {
      // The temporary file holds the only copy of the caller's content: give it back.
      fs::rename(temporary, source, ignored);
    }
    return fail(error);
  }
  if (copied) {
    std::error_code ignored;
    fs::remove(source, ignored);
  }

  recordEntry(name, fileSize(destination), options);
  purgeExpired();
  enforceSizeLimit();
  persistManifest();
  return true;
}

// Drops an entry that has expired since the last purge, so a read does not return it. The pointer
// is valid only until that entry is erased.
const DiskCacheEntry* DefaultDiskCacheBucket::liveEntry(const std::string& name) {
  auto found = entries_.find(name);
  if (found == entries_.end()) return nullptr;
  if (isExpired(found->second, Date::now())) {
    removeEntry(name);
    persistManifest();
    return nullptr;
  }
  return &found->second;
}

std::optional<Bytes> DefaultDiskCacheBucket::dataNow(const std::string& key) {
  if (!guard()) return std::nullopt;
  const std::string name = sha256Hex(key);
  if (!liveEntry(name)) return std::nullopt;
  std::error_code error;
  auto contents = platform::paths::readFile(objectFile(name), error);
  // The file vanished or cannot be read, so the entry goes too and its bytes leave the total.
  if (!contents) {
    removeEntry(name);
    persistManifest();
    return std::nullopt;
  }
  touch(name);
  return platform::foundation::toBytes(*contents);
}

std::optional<fs::path> DefaultDiskCacheBucket::fileURLNow(const std::string& key) {
  if (!guard()) return std::nullopt;
  const std::string name = sha256Hex(key);
  if (!liveEntry(name)) return std::nullopt;
  std::error_code error;
  const fs::path file = objectFile(name);
  if (!fs::exists(file, error)) {
    removeEntry(name);
    persistManifest();
    return std::nullopt;
  }
  // Counts as a use, although the caller gets just a path. A later removal or eviction can delete
  // the file behind it.
  touch(name);
  return file;
}

void DefaultDiskCacheBucket::removeNow(const std::string& key) {
  if (!guard()) return;
  const std::string name = sha256Hex(key);
  if (!entries_.count(name)) return;
  removeEntry(name);
  persistManifest();
}

void DefaultDiskCacheBucket::removeAllTaggedNow(const std::string& tag) {
  if (!guard()) return;
  const std::string composedTag = platform::unicode::canonicalComposition(tag);
  // Names are copied first because removeEntry erases from the map, which would break the loop
  // over it.
  std::vector<std::string> tagged;
  for (const auto& [name, entry] : entries_) {
    if (hasTag(entry, composedTag)) tagged.push_back(name);
  }
  for (const std::string& name : tagged) removeEntry(name);
  if (!tagged.empty()) persistManifest();
}

void DefaultDiskCacheBucket::removeAllNow() {
  if (!guard()) return;
  // A save still waiting would otherwise write a manifest again after it was deleted below.
  cancelAccessSave();
  std::error_code ignored;
  fs::remove_all(objectsDirectory_, ignored);
  fs::remove(manifestURL_, ignored);
  entries_.clear();
  totalBytes_ = 0;
}

void DefaultDiskCacheBucket::updatePolicyNow(DiskCachePolicy policy) {
  policy_ = std::move(policy);
  // Before the first load it is enough to keep the policy, since loading applies it. Afterwards a
  // lower limit takes effect at once.
  if (!loaded_ || invalidated_) return;
  purgeExpired();
  enforceSizeLimit();
  persistManifest();
}

// Forgets the index but leaves files and manifest on disk. The flag is not reset in this code, so
// later guarded operations return empty results.
void DefaultDiskCacheBucket::invalidateNow() {
  invalidated_ = true;
  cancelAccessSave();
  entries_.clear();
  totalBytes_ = 0;
}

// MARK: Index

void DefaultDiskCacheBucket::recordEntry(const std::string& name, std::int64_t byteCount,
                                         const DiskCacheStoreOptions& options) {
  const Date now = Date::now();
  const auto previous = entries_.find(name);
  // Only the difference counts when a key is replaced: 500 bytes over an old 300 add 200 to the
  // total.
  totalBytes_ += byteCount - (previous != entries_.end() ? previous->second.byteCount : 0);

  DiskCacheEntry entry;
  entry.byteCount = byteCount;
  // Replacing keeps the first creation date, while tags, pin and expiry come from the new options
  // alone.
  entry.createdAt = previous != entries_.end() ? previous->second.createdAt : now;
  entry.lastAccess = now;
  entry.tags = options.tags;
  entry.pinned = options.pinned;
  switch (options.ttl.kind) {
    case DiskCacheTTL::Kind::seconds: {
      const double seconds = options.ttl.value;
      // A negative or NaN lifetime becomes 0, so -5 expires at once.
      entry.expiresAt = now + (std::isnan(seconds) || seconds < 0 ? 0.0 : seconds);
      break;
    }
    case DiskCacheTTL::Kind::useDefault:
      if (policy_.defaultTTL) entry.expiresAt = now + *policy_.defaultTTL;
      break;
    case DiskCacheTTL::Kind::never:
      break;
  }
  entries_.insert_or_assign(name, std::move(entry));
}

void DefaultDiskCacheBucket::touch(const std::string& name) {
  auto found = entries_.find(name);
  if (found == entries_.end()) return;
  found->second.lastAccess = Date::now();
  scheduleAccessSave();
}

void DefaultDiskCacheBucket::cancelAccessSave() {
  if (accessSaveTask_.valid()) accessSaveTask_.cancel();
}

// Each read cancels the waiting save and starts a new half-second wait, so a burst of reads ends
// in one manifest write.
void DefaultDiskCacheBucket::scheduleAccessSave() {
  cancelAccessSave();
  // A weak reference, so a waiting save does not keep a released bucket alive.
  std::weak_ptr<DefaultDiskCacheBucket> weakSelf = weak_from_this();
  accessSaveTask_ = async::spawnOn(executor_, [weakSelf]() -> Task<void> {
    try {
      co_await async::sleepFor(std::chrono::nanoseconds(500'000'000));
    } catch (const async::CancellationError&) {
    }
    // Covers a cancelled sleep, whose exception is swallowed above, as well as a cancellation that
    // came after the wait had ended.
    if (async::isCancelled()) co_return;
    if (auto self = weakSelf.lock()) self->persistManifest();
  });
}

// The name must not refer to the key inside the map, because it is still needed for the file after
// the erase. A file that cannot be deleted is ignored here and returns to the index at the next
// load.
void DefaultDiskCacheBucket::removeEntry(const std::string& name) {
  auto found = entries_.find(name);
  if (found == entries_.end()) return;
  totalBytes_ -= found->second.byteCount;
  entries_.erase(found);
  std::error_code ignored;
  fs::remove(objectFile(name), ignored);
}

void DefaultDiskCacheBucket::purgeExpired() {
  const Date now = Date::now();
  std::vector<std::string> expired;
  for (const auto& [name, entry] : entries_) {
    if (isExpired(entry, now)) expired.push_back(name);
  }
  for (const std::string& name : expired) removeEntry(name);
}

// Evicts the least recently used entries until the total reaches the target, which lies below the
// limit by default so that not every following store evicts again. Pinned entries count towards
// the total but are skipped, so the total can stay above the limit.
void DefaultDiskCacheBucket::enforceSizeLimit() {
  if (!policy_.sizeLimit || totalBytes_ <= *policy_.sizeLimit) return;
  // Three quarters of the limit by default: 1000 gives 750. Dividing first avoids overflow for
  // huge limits and rounds down, so 10 gives 6.
  const std::int64_t target = policy_.targetSize ? *policy_.targetSize : *policy_.sizeLimit / 4 * 3;
  std::vector<std::pair<Date, std::string>> candidates;
  for (const auto& [name, entry] : entries_) {
    if (!entry.pinned) candidates.emplace_back(entry.lastAccess, name);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
  for (const auto& [lastAccess, name] : candidates) {
    if (totalBytes_ <= target) break;
    removeEntry(name);
  }
}

// Failures are logged and not reported to the caller. The index in memory stays in use, and the
// next successful save writes it whole.
void DefaultDiskCacheBucket::persistManifest() {
  std::string failure;
  try {
    std::error_code error;
    platform::paths::writeFileAtomically(manifestURL_, encodeDiskCacheManifest(DiskCacheManifest{1, entries_}), error);
    if (error) failure = error.message();
  } catch (const std::exception& encodingError) {
    failure = encodingError.what();
  }
  if (!failure.empty()) {
    bucketLogger().error(plog::pub(t()), "manifest persist failed for ", plog::pub(pluginID_), ": ",
                         plog::pub(failure));
  }
}

}  // namespace kivo::provider_disk_cache

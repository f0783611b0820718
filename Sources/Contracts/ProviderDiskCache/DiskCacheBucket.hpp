#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "ProviderDiskCache/DiskCacheStoreOptions.hpp"

namespace kivo::provider_disk_cache {

using platform::async::Task;
using platform::foundation::Bytes;

// One plugin's private disk cache: opaque byte objects addressed by text keys, with lifetimes,
// tags, pins and a size policy. No operation throws or reports an error: stores answer false,
// lookups none.
class DiskCacheBucket {
 public:
  virtual ~DiskCacheBucket() = default;

  // Readable from any thread.
  virtual const std::string& pluginID() const = 0;

  // True when the bytes were written and indexed.
  virtual Task<bool> store(Bytes data, std::string key, DiskCacheStoreOptions options) = 0;
  // Takes over (consumes) an existing file; true when it was taken over and indexed.
  virtual Task<bool> importFile(std::filesystem::path source, std::string key, DiskCacheStoreOptions options) = 0;
  virtual Task<std::optional<Bytes>> data(std::string key) = 0;
  // The object file inside the bucket, read in place by the caller.
  virtual Task<std::optional<std::filesystem::path>> fileURL(std::string key) = 0;
  virtual Task<void> remove(std::string key) = 0;
  // Removes every object carrying the tag, pinned ones included.
  virtual Task<void> removeAll(std::string tag) = 0;
  virtual Task<void> removeAll() = 0;
  virtual Task<std::int64_t> usedBytes() = 0;

  // With the default options: the policy's lifetime, no tags, not pinned.
  Task<bool> store(Bytes data, std::string key) {
    return store(std::move(data), std::move(key), DiskCacheStoreOptions{});
  }
  Task<bool> importFile(std::filesystem::path source, std::string key) {
    return importFile(std::move(source), std::move(key), DiskCacheStoreOptions{});
  }
};

}  // namespace kivo::provider_disk_cache

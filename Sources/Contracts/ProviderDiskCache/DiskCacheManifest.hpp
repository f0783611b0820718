#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ProviderDiskCache/DiskCacheEntry.hpp"

namespace kivo::provider_disk_cache {

// The index a bucket keeps beside its objects in "manifest.json", keyed by object name (the digest
// of the caller's key; keys themselves are never stored).
struct DiskCacheManifest {
  int version = 1;
  std::unordered_map<std::string, DiskCacheEntry> entries;

  friend bool operator==(const DiskCacheManifest&, const DiskCacheManifest&) = default;
};

// Compact JSON: {"version":1,"entries":{"<name>":{"byteCount":…,"createdAt":…,"lastAccess":…,
// ["expiresAt":…,]"tags":[…],"pinned":…}}}, instants as seconds since 2001. Throws
// platform::json::JsonError when a value cannot be written (a non-finite instant).
std::string encodeDiskCacheManifest(const DiskCacheManifest& manifest);

// The manifest of a document that decodes completely and has version 1; none otherwise (the
// bucket then rebuilds its index from the object files). Unknown members are ignored; a missing or
// null "expiresAt" means no expiry.
std::optional<DiskCacheManifest> decodeDiskCacheManifest(std::string_view json);

}  // namespace kivo::provider_disk_cache

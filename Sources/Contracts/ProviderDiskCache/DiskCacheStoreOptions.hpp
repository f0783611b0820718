#pragma once

#include <string>
#include <vector>

#include "ProviderDiskCache/DiskCacheTTL.hpp"

namespace kivo::provider_disk_cache {

// The options of one store. A value-initialised instance is what the conveniences use: the
// policy's default lifetime, no tags, not pinned.
struct DiskCacheStoreOptions {
  DiskCacheTTL ttl = DiskCacheTTL::useDefault();
  std::vector<std::string> tags;  // replaced, not merged, by a later store of the same key
  bool pinned = false;            // never expires and is never evicted for size
};

}  // namespace kivo::provider_disk_cache

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace kivo::provider_disk_cache {

using platform::foundation::Date;

// The metadata of one cached object.
struct DiskCacheEntry {
  std::int64_t byteCount = 0;
  Date createdAt;                 // first store under this object name, kept by later stores
  Date lastAccess;                // last store, import, read or location lookup
  std::optional<Date> expiresAt;  // expired once this is not after now; none: never
  std::vector<std::string> tags;
  bool pinned = false;

  friend bool operator==(const DiskCacheEntry&, const DiskCacheEntry&) = default;
};

}  // namespace kivo::provider_disk_cache

#pragma once

#include <cstdint>
#include <optional>

namespace kivo::provider_disk_cache {

// A bucket's size and lifetime policy.
struct DiskCachePolicy {
  // Normalises its arguments: without a size limit there is no target; a negative limit or target
  // becomes 0; a target that is missing or not below the limit becomes limit / 4 * 3; a negative or
  // not-a-number defaultTTL becomes 0. Assigning the fields afterwards stores values as given.
  DiskCachePolicy(std::optional<std::int64_t> sizeLimit, std::optional<std::int64_t> targetSize,
                  std::optional<double> defaultTTL);

  // 200 MiB limit, 150 MiB target, no default lifetime.
  static DiskCachePolicy standard();
  static DiskCachePolicy unlimited();

  std::optional<std::int64_t> sizeLimit;
  std::optional<std::int64_t> targetSize;
  std::optional<double> defaultTTL;

  friend bool operator==(const DiskCachePolicy&, const DiskCachePolicy&) = default;
};

}  // namespace kivo::provider_disk_cache

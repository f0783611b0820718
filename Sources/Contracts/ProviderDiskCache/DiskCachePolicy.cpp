#include "ProviderDiskCache/DiskCachePolicy.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::provider_disk_cache {

DiskCachePolicy::DiskCachePolicy(std::optional<std::int64_t> sizeLimit, std::optional<std::int64_t> targetSize,
                                 std::optional<double> defaultTTL) {
  if (sizeLimit) {
    const std::int64_t limit = std::max<std::int64_t>(*sizeLimit, 0);
    this->sizeLimit = limit;
    const std::optional<std::int64_t> target =
        targetSize ? std::optional<std::int64_t>(std::max<std::int64_t>(*targetSize, 0)) : std::nullopt;
    this->targetSize = target && *target < limit ? *target : limit / 4 * 3;
  }
  if (defaultTTL) this->defaultTTL = std::isnan(*defaultTTL) || *defaultTTL < 0 ? 0.0 : *defaultTTL;
}

DiskCachePolicy DiskCachePolicy::standard() { return DiskCachePolicy(209'715'200, 157'286'400, std::nullopt); }

DiskCachePolicy DiskCachePolicy::unlimited() { return DiskCachePolicy(std::nullopt, std::nullopt, std::nullopt); }

}  // namespace kivo::provider_disk_cache

/*
 * Probes the configured root for an entry, and a file system error counts as no legacy data.
 */
#include "ProviderLegacyData/DefaultLegacyDataProviding.hpp"

#include <system_error>

namespace kivo::provider_legacy_data {

bool DefaultLegacyDataProviding::hasLegacyData() const {
  if (!legacyDataRootDirectory_) return false;
  std::error_code error;
  return std::filesystem::exists(*legacyDataRootDirectory_, error);
}

}  // namespace kivo::provider_legacy_data

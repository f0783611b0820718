/*
 * Supplies the program's identity as constants fixed at build time and reads the major number out
 * of a version text with the storage layout's integer parser.
 */
#include "ProviderStorage/MainBundle.hpp"

#include <string_view>

#include "ProviderStorage/StorageProviding.hpp"

#ifndef KIVO_BUNDLE_SHORT_VERSION
#error "KIVO_BUNDLE_SHORT_VERSION must be defined by the build"
#endif

namespace kivo::provider_storage {

BundleInfo mainBundle() { return BundleInfo{"com.vorlane.Kivo", KIVO_BUNDLE_SHORT_VERSION}; }

std::int64_t majorVersion(const std::optional<std::string>& versionText, std::int64_t fallback) {
  if (!versionText) return fallback;
  std::string_view text = *versionText;
  while (!text.empty()) {
    const auto dot = text.find('.');
    const auto piece = text.substr(0, dot);
    // The first non-empty piece decides alone: "..7.2" gives 7, but "x.7" gives the fallback.
    if (!piece.empty()) return storage_layout::parseDecimalInteger(piece).value_or(fallback);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return fallback;
}

}  // namespace kivo::provider_storage

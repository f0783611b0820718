#pragma once

#include <filesystem>

namespace kivo::provider_disk_cache::detail {

// "." and ".." components removed and no trailing separator; no disk access, links kept.
std::filesystem::path standardized(const std::filesystem::path& path);

// Whether `inner` lies strictly below `outer`, as path texts (outer + "/" is a prefix of inner).
bool isStrictlyBelow(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace kivo::provider_disk_cache::detail

#include "ProviderDiskCache/PathForm.hpp"

namespace kivo::provider_disk_cache::detail {

std::filesystem::path standardized(const std::filesystem::path& path) {
  std::filesystem::path result = path.lexically_normal();
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

bool isStrictlyBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  std::string prefix = outer.string();
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const std::string text = inner.string();
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace kivo::provider_disk_cache::detail

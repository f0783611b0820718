#include "Platform/Paths/PathContainment.hpp"

#include <system_error>

namespace kivo::platform::paths {

namespace fs = std::filesystem;

fs::path standardPath(const fs::path& path) {
  auto text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

fs::path resolvedPath(const fs::path& path) {
  std::error_code error;
  auto resolved = fs::weakly_canonical(path, error);
  return standardPath(error ? path : resolved);
}

bool isWithin(const fs::path& candidate, const fs::path& directory) {
  const auto inner = standardPath(candidate);
  const auto outer = standardPath(directory);
  auto part = inner.begin();
  for (const auto& expected : outer) {
    if (part == inner.end() || *part != expected) return false;
    ++part;
  }
  return true;
}

}  // namespace kivo::platform::paths

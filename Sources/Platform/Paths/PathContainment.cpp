#include "Platform/Paths/PathContainment.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kivo::platform::paths {

namespace fs = std::filesystem;

namespace {

// The longest leading part of `path` that exists as an entry (a dangling link counts), resolved,
// with the rest appended as written.
fs::path resolvedThroughExistingEntries(const fs::path& path) {
  std::vector<fs::path> missing;
  fs::path existing = path;
  std::error_code error;
  while (existing.has_relative_path() && !fs::exists(fs::symlink_status(existing, error))) {
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  const auto resolved = fs::weakly_canonical(existing, error);
  fs::path result = error ? existing : resolved;
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) result /= *part;
  return standardPath(result);
}

}  // namespace

fs::path standardPath(const fs::path& path) {
  auto text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

fs::path resolvedPath(const fs::path& path) {
  std::error_code error;
  const auto resolved = fs::weakly_canonical(path, error);
  if (!error) return standardPath(resolved);
  // A component that cannot be looked at (below a folder without search permission, a name too
  // long) fails the whole walk; the links in front of it must still count.
  return resolvedThroughExistingEntries(path);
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

std::optional<fs::path> confinedPath(const fs::path& directory, std::string_view name, LinkHandling last) {
  const fs::path relative(name);
  if (relative.has_root_path()) return std::nullopt;
  if (std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; })) {
    return std::nullopt;
  }
  const auto base = standardPath(directory);
  const auto candidate = standardPath(base / relative);
  if (!isWithin(candidate, base)) return std::nullopt;
  const auto resolved = last == LinkHandling::target
                            ? resolvedPath(candidate)
                            : standardPath(resolvedPath(candidate.parent_path()) / candidate.filename());
  if (!isWithin(resolved, resolvedPath(base))) return std::nullopt;
  return candidate;
}

}  // namespace kivo::platform::paths

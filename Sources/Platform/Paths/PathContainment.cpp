#include "Platform/Paths/PathContainment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <system_error>

namespace kivo::platform::paths {

namespace fs = std::filesystem;

namespace {

constexpr int maximumLinkHops = 40;

// The target a symbolic link names, or none when it cannot be read.
std::optional<std::string> linkTarget(const fs::path& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

fs::path standardPath(const fs::path& path) {
  auto text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

fs::path resolvedPath(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  // Walked one component at a time, as the system resolves a path: a link is replaced by what it
  // names (also when that is missing), and ".." applies to what is resolved so far.
  std::deque<fs::path> pending;
  for (const auto& part : absolute.relative_path()) pending.push_back(part);
  fs::path resolved = absolute.root_path();
  int hops = 0;
  bool missing = false;  // below an entry that is not there, or cannot be looked at, nothing is a link
  while (!pending.empty()) {
    const fs::path part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    resolved /= part;
    if (missing) continue;
    struct stat status {};
    if (::lstat(resolved.c_str(), &status) != 0) {
      missing = true;
      continue;
    }
    // Past the hop limit (a loop) the rest is kept as written.
    if (!S_ISLNK(status.st_mode) || ++hops > maximumLinkHops) continue;
    const auto target = linkTarget(resolved);
    if (!target) continue;
    const fs::path next(*target);
    resolved = next.is_absolute() ? next.root_path() : resolved.parent_path();
    const fs::path rest = next.relative_path();
    pending.insert(pending.begin(), rest.begin(), rest.end());
  }
  return standardPath(resolved);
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

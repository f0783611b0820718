#pragma once

// Whether a path stays inside a directory, lexically or once symbolic links are resolved: the test
// that keeps a write or a removal named by outside input inside the folder it belongs to.

#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/Paths/FileAttributes.hpp"

namespace kivo::platform::paths {

// The lexically normal form ("." dropped, ".." with the component before it) without a trailing
// separator; the root keeps its "/".
std::filesystem::path standardPath(const std::filesystem::path& path);

// The absolute standard form with every symbolic link of the existing leading part resolved, a
// link whose target is missing included, and the missing rest kept as written. A component that
// cannot be looked at (below a folder without search permission, say) ends the existing part: the
// links in front of it are still resolved.
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// Whether `candidate` is `directory` or lies below it, comparing their standard forms component by
// component (so "/a/bc" is not inside "/a/b"); links are not resolved here, pass resolved paths for
// that.
bool isWithin(const std::filesystem::path& candidate, const std::filesystem::path& directory);

// Where `name`, a path relative to `directory`, leads: the standard form of the two joined, or none
// when it leaves the directory. It leaves it when `name` is absolute or has a ".." component, or
// when the joined path, resolved as resolvedPath does, is not within the directory's resolved form.
// With LinkHandling::entry a link at the very end is not followed (for a write that replaces it).
std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& directory, std::string_view name,
                                                  LinkHandling last);

}  // namespace kivo::platform::paths

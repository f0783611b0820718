#pragma once

// Whether a path stays inside a directory, lexically or once symbolic links are resolved: the test
// that keeps a write or a removal named by outside input inside the folder it belongs to.

#include <filesystem>

namespace kivo::platform::paths {

// The lexically normal form ("." dropped, ".." with the component before it) without a trailing
// separator; the root keeps its "/".
std::filesystem::path standardPath(const std::filesystem::path& path);

// The standard form with every symbolic link of the existing leading part resolved and the missing
// rest kept as written; the standard form when nothing can be resolved. A component that cannot be
// looked at (below a folder without search permission, say) ends the existing part: the links in
// front of it are still resolved.
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// Whether `candidate` is `directory` or lies below it, comparing their standard forms component by
// component (so "/a/bc" is not inside "/a/b"); links are not resolved here, pass resolved paths for
// that.
bool isWithin(const std::filesystem::path& candidate, const std::filesystem::path& directory);

}  // namespace kivo::platform::paths

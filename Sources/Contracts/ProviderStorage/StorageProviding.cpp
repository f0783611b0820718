/*
 * Implements the storage layout's rules on disk: reading version numbers, finding sibling data
 * roots and adding up the space they take. Discovery yields a sorted list of standardized paths,
 * and the size measurement walks that list on the worker pool. Errors while listing directories
 * shorten the result instead of being passed to the caller.
 */
#include "ProviderStorage/StorageProviding.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <system_error>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Paths/PathContainment.hpp"

namespace kivo::provider_storage {

namespace storage_layout {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  // std::from_chars accepts a leading minus but no plus, so the plus is removed by hand. "+6"
  // gives 6; "+-6" has to be refused here, because the rest would parse as -6.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value, 10);
  // The pointer check refuses trailing text: "6b" parses as 6 but stops before the end.
  if (error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

namespace {

// A name without a readable number after the prefix gets the largest value, which sorts it last.
std::int64_t versionNumber(const std::filesystem::path& root, std::string_view prefix) {
  const auto name = root.filename().string();
  if (name.size() < prefix.size()) return std::numeric_limits<std::int64_t>::max();
  return parseDecimalInteger(std::string_view(name).substr(prefix.size()))
      .value_or(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

std::vector<std::filesystem::path> versionedDataRoots(const std::filesystem::path& dataRoot) {
  const auto root = platform::paths::standardPath(dataRoot);
  const auto name = root.filename().string();
  std::string_view prefix;
  if (name.starts_with(debugPrefix)) {
    prefix = debugPrefix;
  } else if (name.starts_with(productionPrefix)) {
    prefix = productionPrefix;
  } else {
    // A root outside both families, such as a custom directory, has no siblings to look for.
    return {root};
  }

  // The root goes in before the listing, so it is in the result even when its parent cannot be
  // read.
  std::vector<std::filesystem::path> candidates{root};
  std::error_code error;
  for (std::filesystem::directory_iterator it(root.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const auto entryName = it->path().filename().string();
    if (entryName.starts_with(".")) continue;
    // Kept apart from the loop's own error, so an entry whose type cannot be read is skipped
    // without ending the listing.
    std::error_code typeError;
    if (!it->is_directory(typeError)) continue;
    if (!entryName.starts_with(prefix) || entryName.size() == prefix.size()) continue;
    if (!parseDecimalInteger(std::string_view(entryName).substr(prefix.size()))) continue;
    candidates.push_back(it->path());
  }

  std::vector<std::filesystem::path> result;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    auto normal = platform::paths::standardPath(candidate);
    // The listing usually finds the root a second time; comparing standardized paths drops the
    // duplicate.
    if (seen.insert(normal.string()).second) result.push_back(std::move(normal));
  }
  // Comparing numbers puts v9 before v10, which comparing names would reverse.
  std::stable_sort(result.begin(), result.end(), [prefix](const auto& a, const auto& b) {
    const auto va = versionNumber(a, prefix);
    const auto vb = versionNumber(b, prefix);
    if (va != vb) return va < vb;
    return a.string() < b.string();
  });
  return result;
}

std::int64_t allocatedSize(const std::vector<std::filesystem::path>& directories) {
  constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
  // Compares against maximum - b because a + b could itself overflow; this relies on b not being
  // negative.
  auto add = [](std::int64_t a, std::int64_t b) { return a > maximum - b ? maximum : a + b; };
  std::int64_t total = 0;
  for (const auto& directory : directories) {
    std::int64_t subtotal = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(directory,
                                                     std::filesystem::directory_options::skip_permission_denied, error);
    // An error ends the walk of this directory only: its subtotal so far still counts, and the
    // next directory is measured.
    for (std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
      struct stat info {};
      // lstat does not follow symbolic links, so a link is left out instead of being counted as
      // its target.
      if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      // st_blocks is in units of 512 bytes: a 10-byte file with 8 blocks counts as 4096. A file
      // reporting no blocks counts with its length instead.
      const auto allocated = static_cast<std::int64_t>(info.st_blocks) * 512;
      subtotal = add(subtotal, allocated > 0 ? allocated : static_cast<std::int64_t>(info.st_size));
    }
    total = add(total, subtotal);
  }
  return total;
}

}  // namespace storage_layout

std::vector<std::filesystem::path> StorageProviding::versionedDataRootDirectories() const {
  return storage_layout::versionedDataRoots(dataRootDirectory());
}

platform::async::Task<std::int64_t> StorageProviding::totalDataSize() const {
  // Named before the co_await: GCC 12 destroys the captures of a lambda written inside a co_await
  // expression twice.
  auto measure = [roots = versionedDataRootDirectories()] { return storage_layout::allocatedSize(roots); };
  // The worker gets a list of paths and not this object, so the walk does not touch state confined
  // to the main actor.
  const auto total = co_await platform::async::runBlocking(std::move(measure), platform::async::WorkPriority::utility);
  co_return total;
}

}  // namespace kivo::provider_storage

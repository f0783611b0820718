#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "KivoFinder/FinderServices.hpp"

// Hiding without renaming: a folder's ".hidden" file lists, one a line, the names of its entries
// that file managers (GIO's standard::is-hidden) leave out. Hiding adds an item's name to the list of
// its folder, unhiding removes it; the item itself is never touched, so its path stays what it was.
namespace kivo::kivo_finder {

// The largest list read. The list is read and written on the file manager's main thread, like the
// configuration: only a regular file, opened without blocking (a FIFO in its place would hold the
// file manager until something wrote to it), up to this size.
inline constexpr std::uintmax_t maximumHiddenListSize = 1024 * 1024;

struct HiddenChange {
  // The items whose folder's list now says what was asked (their state changed).
  std::vector<std::filesystem::path> changed;
  // The items left as they were, each with the reason: an item to hide that is no longer there, a
  // name that cannot stand on a line of its own, the unhiding of a name that is hidden for another
  // reason (a leading "."), a folder whose list is no regular file, too large, or cannot be read or
  // written (the system's error).
  std::vector<ItemFailure> failures;
};

// Items are grouped by folder and each folder's list is read and rewritten once (atomically; a new
// list gets mode 0644, an existing one keeps its mode), keeping its other lines. A failure leaves
// the other items to be processed.
HiddenChange setHidden(std::span<const std::filesystem::path> items, bool hidden);

}  // namespace kivo::kivo_finder

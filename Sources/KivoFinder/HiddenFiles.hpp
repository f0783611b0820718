#pragma once

#include <filesystem>
#include <span>

// Hiding without renaming: a folder's ".hidden" file lists, one a line, the names of its entries
// that file managers (GIO's standard::is-hidden) leave out. Hiding adds an item's name to the list of
// its folder, unhiding removes it; the item itself is never touched, so its path stays what it was.
namespace kivo::kivo_finder {

// Items are grouped by folder and each folder's list is read and rewritten once (atomically; a new
// list gets mode 0644, an existing one keeps its mode), keeping its other lines. An item whose
// name cannot stand on a line of its own, a folder whose list cannot be read or written, and the
// unhiding of a name that is hidden for another reason (a leading ".") change nothing and are
// passed over silently; the other items are still processed.
void setHidden(std::span<const std::filesystem::path> items, bool hidden);

}  // namespace kivo::kivo_finder

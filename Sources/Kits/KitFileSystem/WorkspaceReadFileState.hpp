#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::kit_file_system {

struct WorkspaceReadFileSnapshot {
  std::chrono::system_clock::time_point modificationDate;  // the file's modification date when it was read

  friend bool operator==(const WorkspaceReadFileSnapshot&, const WorkspaceReadFileSnapshot&) = default;
};

// Remembers, per conversation and file, the modification date of the file as the conversation last
// read it, so that an edit of a file changed since then can be refused. Paths are normalised, so two
// spellings of one file share a snapshot. Snapshots live as long as their conversation, so each keeps
// its file's folder shared with the other snapshots there and only the file's name of its own. Each
// operation holds the one lock for its whole length.
class WorkspaceReadFileState {
 public:
  WorkspaceReadFileState();

  void record(const platform::foundation::UUID& conversationID, const std::string& path,
              WorkspaceReadFileSnapshot snapshot);
  std::optional<WorkspaceReadFileSnapshot> snapshot(const platform::foundation::UUID& conversationID,
                                                    const std::string& path) const;
  void removeSnapshots(const platform::foundation::UUID& conversationID);

  // Refuses a change of a file the conversation read that has been modified since (`current` is its
  // modification date now): throws WorkspaceFileError "File was modified externally after it was
  // last read (read at <date>, now <date>). Re-read the file before editing to avoid overwriting
  // external changes." Nothing happens when the conversation has no snapshot of the file.
  void ensureUnchangedSinceRead(const platform::foundation::UUID& conversationID, const std::string& path,
                                std::chrono::system_clock::time_point current) const;

  // The modification date of the file at `path` (links followed), none when it cannot be looked at.
  static std::optional<std::chrono::system_clock::time_point> modificationDate(const std::string& path);

  // "~" expanded, made absolute against the current directory, symbolic links resolved, "." and ".."
  // removed, one trailing "/" dropped.
  static std::string normalizedPath(const std::string& path);

 private:
  // A normalised path as its folder (in folders_; "" for one in the root) and its name.
  struct Key {
    platform::foundation::UUID conversationID;
    const std::string* folder;
    std::string name;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  // The key of `path` (normalised) in the conversation; none when its folder is not known here.
  std::optional<Key> keyOf(const platform::foundation::UUID& conversationID, const std::string& normalized) const;

  mutable std::mutex lock_;
  std::unordered_set<std::string> folders_;
  std::unordered_map<Key, WorkspaceReadFileSnapshot, KeyHash> snapshots_;
};

}  // namespace kivo::kit_file_system

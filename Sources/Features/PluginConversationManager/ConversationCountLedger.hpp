#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace kivo::plugin_conversation_manager {

// How many conversations were created per day, project path and kind (child or not), kept in
// "conversation-count-ledger-v2.json" beside the conversation store. The counts only grow: deleting
// conversations lowers nothing. The ledger is seeded once from the stored conversations and forgets
// days more than 730 days before today.
//
// On disk the ledger is the snapshot "conversation-count-ledger-v2.json" plus the journal
// "conversation-count-ledger-v2.journal" beside it. An addition appends one line to the journal
// (one write, never a rewrite of the snapshot); a journal grown past a few dozen kilobytes, a
// seeding and compact() fold it into the snapshot, which is then written whole (atomically). A
// process killed in the middle of either leaves at most a torn last journal line, which is skipped
// (and cut off by the next addition), or a journal being folded that the snapshot names as folded
// already, which is then not counted again: every count that reached the files is counted once.
//
// Several server processes may share one store directory: the journal and the snapshot are read
// and changed only under an exclusive lock on the directory, the journal holds additions rather
// than totals, so no process loses what another counted, and the daily counts take in what other
// processes wrote.
//
// Used only from the conversation store's actor; no lock of its own.
class ConversationCountLedger {
 public:
  struct BucketKey {
    std::string day;  // "YYYY-MM-DD" in the current calendar
    std::optional<std::string> projectPath;
    bool isChildConversation = false;
    friend bool operator==(const BucketKey&, const BucketKey&) = default;
  };
  struct BucketKeyHash {
    std::size_t operator()(const BucketKey& key) const noexcept;
  };
  using Counts = std::unordered_map<BucketKey, std::int64_t, BucketKeyHash>;

  struct Increment {
    std::string day;
    std::optional<std::string> projectPath;
    bool isChildConversation = false;
    std::int64_t count = 1;
  };

  // Without a file the ledger lives in memory only. No file access here.
  explicit ConversationCountLedger(std::optional<std::filesystem::path> fileURL);

  const std::optional<std::filesystem::path>& fileURL() const noexcept { return fileURL_; }
  // The journal beside the snapshot ("conversation-count-ledger-v2.journal"); none without a file.
  std::optional<std::filesystem::path> journalURL() const;

  // Counts per day key over the matching buckets: all buckets without a project path, else only
  // those of that path; child buckets only when asked for.
  std::unordered_map<std::string, std::int64_t> dailyCounts(const std::optional<std::string>& projectPath,
                                                            bool includeChildConversations);
  // Adds the increments and appends them to the journal; an empty list does nothing at all. What
  // cannot be written stays in memory and goes out with the next addition.
  void apply(const std::vector<Increment>& increments);
  // Merges the counts by maximum, marks the ledger seeded and writes the snapshot (also when empty).
  void seed(const Counts& counts);
  // Folds the journal into the snapshot.
  void compact();

  bool isSeeded() const noexcept { return isSeeded_; }
  const Counts& counts() const noexcept { return counts_; }

  // Reads the files once per process (a failed read is not repeated).
  void loadIfNeeded();

  // "%04d-%02d-%02d" of the date's day in the current calendar.
  static std::string dayKey(platform::foundation::Date date);

 private:
  // Replaces the counts with what the files hold now plus what could not be written yet.
  void reload();
  // Under the directory lock: appends what could not be written yet; folds the journal when it
  // has grown large.
  void appendPending();
  // Under the directory lock: folds the journal into the snapshot after `change` has had its say
  // over the counts (and the seeded flag).
  void fold(const std::function<void(Counts&, bool&)>& change);

  std::optional<std::filesystem::path> fileURL_;
  Counts counts_;
  Counts unwritten_;  // additions the journal does not hold yet
  bool isSeeded_ = false;
  bool isLoaded_ = false;
};

}  // namespace kivo::plugin_conversation_manager

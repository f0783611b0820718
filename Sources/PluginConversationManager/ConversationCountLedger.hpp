#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
// Several server processes may share one store directory. Every change is therefore a
// read-modify-write of the file under an exclusive lock on the directory: the counts already in the
// file are merged in (by maximum) before the change is added, so no process overwrites what
// another one counted. Reading the daily counts takes in what other processes wrote as well.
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

  // Counts per day key over the matching buckets: all buckets without a project path, else only
  // those of that path; child buckets only when asked for.
  std::unordered_map<std::string, std::int64_t> dailyCounts(const std::optional<std::string>& projectPath,
                                                            bool includeChildConversations);
  // Adds the increments, prunes and saves; an empty list does nothing at all.
  void apply(const std::vector<Increment>& increments);
  // Merges the counts by maximum, marks the ledger seeded, prunes and saves (also when empty).
  void seed(const Counts& counts);

  bool isSeeded() const noexcept { return isSeeded_; }
  const Counts& counts() const noexcept { return counts_; }

  // Reads the file once per process (a failed read is not repeated).
  void loadIfNeeded();

  // "%04d-%02d-%02d" of the date's day in the current calendar.
  static std::string dayKey(platform::foundation::Date date);

 private:
  // Merges what the file holds now into memory (by maximum); false when it holds no usable ledger.
  bool mergeFile();
  // Runs `modify` between taking in the file (under the directory lock) and pruning and saving.
  template <class F>
  void change(F&& modify);
  void pruneExpiredBuckets();
  void save();

  std::optional<std::filesystem::path> fileURL_;
  Counts counts_;
  bool isSeeded_ = false;
  bool isLoaded_ = false;
};

}  // namespace kivo::plugin_conversation_manager

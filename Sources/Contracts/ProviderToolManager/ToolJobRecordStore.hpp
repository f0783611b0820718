#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderToolManager/ToolJobRecord.hpp"

namespace kivo::provider_tool_manager {

// The latest state of every tool job in "tool_jobs.sqlite" inside the given directory, so that jobs
// survive a restart: one row per job id, replaced by every save. At start-up the runtime reads the
// table back with plain SQL on a covering index (allRecords), which carries results only for jobs
// that were still active; record(id:) gives a finished job's result.
//
// An actor: its operations run one at a time on its own serial executor, and callers await them.
// Nothing reaches a caller as an error: a file that cannot be opened is left alone and the store
// keeps its rows in memory for its lifetime (and keeps nothing when even that cannot be had); a
// failed read gives what it read so far or nothing. A save is one transaction that updates the rows
// of the record's id, or inserts one when there is none; a save that fails leaves the file as it was
// and is dropped with a log line. The file is the user's alone (0600, in a directory created 0700)
// and deleted rows are overwritten.
class ToolJobRecordStore : public std::enable_shared_from_this<ToolJobRecordStore> {
 public:
  using UUID = platform::foundation::UUID;

  static constexpr const char* fileName = "tool_jobs.sqlite";
  static constexpr std::size_t maximumOutputTailBytes = 65536;

  // Creates the directory (with its parents, 0700), opens the file and creates both indexes, on the
  // store's executor.
  static std::shared_ptr<ToolJobRecordStore> make(std::filesystem::path directory);
  ~ToolJobRecordStore();

  const std::filesystem::path& directory() const noexcept { return directory_; }
  const std::filesystem::path& databaseURL() const noexcept { return databaseURL_; }

  // Stores the record under its id; dropped when its conversation or turn was deleted through this
  // store object.
  platform::async::Task<void> save(ToolJobRecord record);
  // The stored record with that id, result included.
  platform::async::Task<std::optional<ToolJobRecord>> record(std::string id);
  // Every record, oldest first; only records of jobs that had not ended carry their result.
  platform::async::Task<std::vector<ToolJobRecord>> allRecords();
  // The records of jobs that had not ended, oldest first, with their results.
  platform::async::Task<std::vector<ToolJobRecord>> unfinishedRecords();
  // Oldest first.
  platform::async::Task<std::vector<ToolJobRecord>> recordsForConversation(UUID conversationID);
  platform::async::Task<std::vector<ToolJobRecord>> recordsForTurn(UUID turnID);
  // Deletes the rows and drops later saves of that conversation (or of those turns) on this object.
  platform::async::Task<void> deleteRecordsForConversation(UUID conversationID);
  platform::async::Task<void> deleteRecordsForTurns(std::vector<UUID> turnIDs);

  // At most the last 65,536 bytes of the text; a character cut at the front reads as U+FFFD.
  static std::string outputTail(std::string_view text);

  ToolJobRecordStore(const ToolJobRecordStore&) = delete;
  ToolJobRecordStore& operator=(const ToolJobRecordStore&) = delete;

 private:
  struct State;
  explicit ToolJobRecordStore(std::filesystem::path directory);

  template <class F>
  auto onExecutor(F function);

  const std::filesystem::path directory_;
  const std::filesystem::path databaseURL_;
  const platform::async::SerialExecutorPtr executor_;
  // Touched only on the executor.
  const std::unique_ptr<State> state_;
};

}  // namespace kivo::provider_tool_manager

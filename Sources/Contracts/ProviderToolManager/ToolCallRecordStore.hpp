#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderToolManager/ToolCallRecord.hpp"
#include "ProviderToolManager/ToolRegistry.hpp"

namespace kivo::provider_tool_manager {

// The history of finished tool calls in "tool_calls.sqlite" inside the given directory: one row per
// call, written behind the caller's back in small batches (at once when ten are pending, otherwise
// at the next two-second tick of the flush loop, or when a query or deletion runs), and a fixed set
// of queries. Every query and deletion first writes what is pending, so it sees every row enqueued
// on this object before it.
//
// An actor: its operations run one at a time on its own serial executor, and callers await them.
// Nothing fails and nothing is logged: a file that cannot be opened is left alone and the store
// keeps its rows in memory for its lifetime (and drops them when even that cannot be had); a failed
// query gives its empty result, a failed write is dropped. Releasing the last reference writes the
// rows still pending before the store goes. The file is the user's alone (0600, in a directory
// created 0700) and deleted rows are overwritten.
class ToolCallRecordStore : public std::enable_shared_from_this<ToolCallRecordStore> {
 public:
  using UUID = platform::foundation::UUID;
  using Date = platform::foundation::Date;

  // What a finished call leaves in the history (the record gets a fresh id of its own).
  struct Entry {
    std::string toolCallID;  // stored as absent when empty
    std::string toolName;
    std::string toolDisplayName;
    std::optional<UUID> turnID;
    UUID conversationID;
    Date createdAt;
    Date startedAt;
    std::optional<Date> completedAt;
    std::optional<double> duration;
    std::string argumentsJSON;
    std::string resultContent;  // cut to its first 10,000 characters
    std::optional<std::string> resultJSON;
    bool resultIsError = false;
    std::string riskLevel;
  };

  // The row a finished call leaves: the registered tool's name, summary, re-encoded arguments and
  // risk when the call resolves in the registry, otherwise the call's name, its arguments text cut to
  // its first 4000 characters and the risk "unknown"; the whole result as JSON. It started at
  // `startedAt` and completes now; its duration is the result's, else the time since the start.
  static Entry entry(const ToolRegistry& registry, const kit_agent_tool::ToolCall& call, UUID conversationID,
                     const std::optional<UUID>& turnID, Date startedAt, const kit_agent_tool::ToolCallResult& result);

  static constexpr std::size_t maxBatchSize = 10;
  static constexpr std::size_t maximumResultContentLength = 10000;
  static constexpr const char* fileName = "tool_calls.sqlite";

  // Creates the directory (with its parents, 0700) and opens the file on the store's executor; the
  // periodic flush is not started.
  static std::shared_ptr<ToolCallRecordStore> make(std::filesystem::path directory);
  ~ToolCallRecordStore();

  const std::filesystem::path& directory() const noexcept { return directory_; }

  // Starts the periodic flush (every two seconds). A loop already running is not stopped.
  platform::async::Task<void> startFlushLoop();
  // Stops the periodic flush, then flushes.
  platform::async::Task<void> stopFlushLoop();

  // Queues the row; dropped when the conversation was deleted through this store.
  platform::async::Task<void> enqueue(Entry entry);
  // The same without waiting, for a caller that goes on at once: the row reaches the store after
  // every operation already started on it and before any started later. The main actor counts it
  // as work under way until then.
  void enqueueDetached(Entry entry);

  // Some record of that tool call; an empty id finds nothing.
  platform::async::Task<std::optional<ToolCallRecord>> record(std::string toolCallID);
  // Earliest start first.
  platform::async::Task<std::vector<ToolCallRecord>> recordsForTurn(UUID turnID);
  platform::async::Task<std::vector<ToolCallRecord>> recordsForTurns(std::vector<UUID> turnIDs);
  // Latest start first.
  platform::async::Task<std::vector<ToolCallRecord>> recordsForConversation(UUID conversationID);
  // The record of that call in that conversation: in a turn its earliest, without a turn the
  // conversation's latest; none when there is none.
  platform::async::Task<std::optional<ToolCallRecord>> recordOfCall(std::string toolCallID, UUID conversationID,
                                                                    std::optional<UUID> turnID);
  platform::async::Task<std::int64_t> count();
  // The newest rows (by creation, then id), older than the cursor when both cursor values are given;
  // passing the last row's creation time and id gives the next page.
  platform::async::Task<std::vector<ToolCallRecord>> page(std::int64_t limit, std::optional<Date> beforeCreatedAt,
                                                          std::optional<std::string> beforeID);

  // Deletes the conversation's rows and drops its rows enqueued later on this object.
  platform::async::Task<void> deleteRecordsForConversation(UUID conversationID);
  // Deletes the rows of those turns (rows of them enqueued later are kept).
  platform::async::Task<void> deleteRecordsForTurns(std::vector<UUID> turnIDs);

  platform::async::Task<void> flush();

  ToolCallRecordStore(const ToolCallRecordStore&) = delete;
  ToolCallRecordStore& operator=(const ToolCallRecordStore&) = delete;

 private:
  struct State;
  explicit ToolCallRecordStore(std::filesystem::path directory);

  // Runs `function(state)` on the store's executor, keeping the store alive meanwhile.
  template <class F>
  auto onExecutor(F function);
  // On the executor: queues the row and starts a flush when a batch is full.
  void append(Entry entry);

  const std::filesystem::path directory_;
  const platform::async::SerialExecutorPtr executor_;
  // Touched only on the executor.
  const std::unique_ptr<State> state_;
};

}  // namespace kivo::provider_tool_manager

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::platform::persistence {
class ModelContainer;
}

namespace kivo::llm_context_stores {

// The one rolling summary of a conversation that earlier versions kept in place of tiered blocks.
struct ContextSummaryRecord {
  platform::foundation::UUID conversationID;
  std::string text;
  // The last conversation message the summary covers.
  platform::foundation::UUID coveredThroughMessageID;
  // The conversation's last message when the summary was written.
  platform::foundation::UUID sourceLastMessageID;
  std::optional<std::string> providerID;
  std::optional<std::string> modelName;
  std::int64_t sourceMessageCount = 0;
  platform::foundation::Date updatedAt;

  friend bool operator==(const ContextSummaryRecord&, const ContextSummaryRecord&) = default;
};

// The rolling summaries of earlier versions in "context-summaries.sqlite", one row per
// conversation. Nothing writes summaries any more: a summary is read once, to be turned into a
// compression block, and deleted after that block is stored or with its conversation. An actor like
// the block store: one operation at a time on its own serial executor, each in a unit of work of its
// own, passing up the error that stops it and logging nothing. A file that cannot be opened is
// neither moved aside nor rebuilt. The file is the user's alone (0600 in a directory created 0700).
class ContextSummaryStore : public std::enable_shared_from_this<ContextSummaryStore> {
 public:
  using UUID = platform::foundation::UUID;

  static constexpr const char* fileName = "context-summaries.sqlite";

  // Creates the directory with its parents and opens (or creates) the file in it; throws the
  // file-system or database error.
  static std::shared_ptr<ContextSummaryStore> open(const std::filesystem::path& directory);

  // The conversation's summary; none when it has no row.
  platform::async::Task<std::optional<ContextSummaryRecord>> loadSummary(UUID conversationID);
  // Deletes every row of the conversation (success when there are none).
  platform::async::Task<void> deleteSummary(UUID conversationID);

  ContextSummaryStore(const ContextSummaryStore&) = delete;
  ContextSummaryStore& operator=(const ContextSummaryStore&) = delete;
  ~ContextSummaryStore();

 private:
  explicit ContextSummaryStore(std::shared_ptr<platform::persistence::ModelContainer> container);

  const std::shared_ptr<platform::persistence::ModelContainer> container_;
  const platform::async::SerialExecutorPtr executor_;
};

}  // namespace kivo::llm_context_stores

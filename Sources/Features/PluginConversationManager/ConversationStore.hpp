#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "PluginConversationManager/ConversationCountLedger.hpp"
#include "PluginConversationManager/ConversationModel.hpp"
#include "ProviderConversation/ConversationDailyCountSeries.hpp"
#include "ProviderConversation/ConversationSummary.hpp"

namespace kivo::plugin_conversation_manager {

// The values of a conversation the manager creates.
struct NewConversation {
  platform::foundation::UUID id;
  std::optional<std::string> title;
  platform::foundation::Date createdAt;
  std::optional<provider_conversation::ResponseVerbosity> verbosity;
  std::optional<provider_conversation::ReasoningEffort> reasoningEffort;
  std::optional<provider_conversation::ConversationLanguage> language;
  std::optional<provider_conversation::AutomationLevel> automationLevel;
  std::optional<std::string> modelID;
  std::optional<std::string> projectPath;
  std::optional<platform::foundation::UUID> parentConversationID;
};

// The persistent conversation records ("conversations.sqlite", table ZCONVERSATIONMODEL) and their
// count ledger, in one directory. An actor: every operation below runs on `executor()`, one at a
// time, and callers on the main actor await it:
//
//   auto page = co_await store->perform([](ConversationStore& s) { return s.fetchPage(40, {}, {}, false); });
//
// Each operation works on a unit of work of its own on `container()`, which callers may also use
// on the executor for a one-off fetch and change (ending with `save`).
//
// Several server processes may use one store directory at once: every connection waits for locks
// up to the busy timeout, and a writing unit holds the write lock from its first read to its save.
//
// Other descriptions name a few operations differently: `makeSortKey(id:createdAt:)` is
// ConversationModel::makeSortKey, `conversationIDs(projectPath:)` is conversationIDs.
class ConversationStore : public logging_kit::SuperLog<ConversationStore>,
                          public std::enable_shared_from_this<ConversationStore> {
 public:
  static std::string emoji() { return "💬"; }
  // Subsystem "com.vorlane.kivo", category "conversation.store"; every line is an error line.
  static const platform::log::Logger& logger();

  struct Options {
    std::chrono::milliseconds busyTimeout{5000};
  };

  // init(directory:). Opens or creates "conversations.sqlite" in `directory` and queues the seed of
  // the ledger as the first job of the executor.
  // A store file that is damaged (or not a database) is moved aside with its "-shm" and "-wal"
  // companions and rebuilt empty; one that is busy, locked, refused or failing is reported and left
  // where it is. Throws ConversationStoreError (initializationFailed). Runs on the calling thread.
  static std::shared_ptr<ConversationStore> open(const std::filesystem::path& directory, const Options& options);
  static std::shared_ptr<ConversationStore> open(const std::filesystem::path& directory) {
    return open(directory, Options{});
  }
  // "Kivo/ConversationStore" in the user's private temporary directory.
  static std::filesystem::path defaultDirectory();

  const platform::async::SerialExecutorPtr& executor() const noexcept { return executor_; }
  // Awaitable: runs `function(store)` on the store's executor and resumes the caller on its own.
  template <class F>
  auto perform(F function) {
    return executor_->perform(
        [self = shared_from_this(), function = std::move(function)]() mutable { return function(*self); });
  }

  const std::shared_ptr<platform::persistence::ModelContainer>& container() const noexcept { return container_; }
  const std::filesystem::path& directory() const noexcept { return directory_; }

  // Commits the unit; on failure logs "%s%s失败：%s" (prefix, label, SQLite's text) and gives false.
  bool save(platform::persistence::ModelContext& context, std::string_view operation);

  // Queries. Lists are newest first by (sortKey, id) descending; the cursor of a page is the
  // `lastMessageAt` and `id` of the last summary of the previous page.
  std::vector<provider_conversation::ConversationSummary> fetchPage(
      int limit, std::optional<platform::foundation::Date> afterLastMessageAt,
      std::optional<platform::foundation::UUID> afterID, bool includeChildConversations);
  std::vector<provider_conversation::ConversationSummary> fetchPageUnchecked(
      int limit, std::optional<platform::foundation::Date> afterLastMessageAt,
      std::optional<platform::foundation::UUID> afterID, bool includeChildConversations);
  std::vector<provider_conversation::ConversationSummary> fetchProjectPage(
      int limit, std::optional<platform::foundation::Date> afterLastMessageAt,
      std::optional<platform::foundation::UUID> afterID, bool includeChildConversations,
      const std::optional<std::string>& projectPath);
  std::vector<provider_conversation::ConversationSummary> fetchProjectPageUnchecked(
      int limit, std::optional<platform::foundation::Date> afterLastMessageAt,
      std::optional<platform::foundation::UUID> afterID, bool includeChildConversations,
      const std::optional<std::string>& projectPath);
  std::vector<std::string> conversationIDs(const std::optional<std::string>& projectPath,
                                           std::optional<platform::foundation::Date> updatedSince);
  std::int64_t countByProject(const std::optional<std::string>& projectPath, bool includeChildConversations);
  std::int64_t distinctProjectCount();
  provider_conversation::ConversationDailyCountSeries dailyCountSeries(int days,
                                                                       const std::optional<std::string>& projectPath,
                                                                       bool includeChildConversations,
                                                                       platform::foundation::Date endDate);
  std::vector<platform::foundation::UUID> expiredConversations(platform::foundation::Date cutoff,
                                                               const std::optional<std::string>& projectPath,
                                                               bool includeChildConversations);
  std::int64_t expiredConversationCount(platform::foundation::Date cutoff,
                                        const std::optional<std::string>& projectPath, bool includeChildConversations);
  std::optional<provider_conversation::ConversationSummary> fetchSummary(platform::foundation::UUID id);
  std::vector<platform::foundation::UUID> untitledConversations(int limit);
  std::vector<platform::foundation::UUID> descendantConversationIDs(platform::foundation::UUID id);

  // Writes. The updates give false when the record is missing, the fetch fails or the save fails
  // (only the last is logged).
  void insertConversation(const NewConversation& conversation);  // throws PersistenceError, unlogged
  // Creates the conversations in one unit of work, then counts them in the ledger (one increment
  // each). Throws PersistenceError, unlogged; nothing is then stored or counted.
  void insertConversations(const std::vector<NewConversation>& conversations);
  // Group commit, from any thread: queues the conversation for the next batch of creations. A batch
  // runs on the executor behind the work queued before its first conversation, takes every
  // conversation queued until then and stores them with insertConversations, so creations that
  // pile up while the store is busy share one commit. `done` runs on the executor once the batch is
  // committed (with no error) or has failed (with its error, the same for the whole batch).
  void enqueueInsert(NewConversation conversation, std::function<void(std::exception_ptr)> done);
  bool updateTitle(platform::foundation::UUID id, std::string_view title);
  bool updateLastMessageAt(platform::foundation::UUID id, platform::foundation::Date lastMessageAt);
  bool updateModelID(platform::foundation::UUID id, const std::optional<std::string>& modelID);
  bool updateVerbosity(platform::foundation::UUID id, provider_conversation::ResponseVerbosity verbosity);
  bool updateReasoningEffort(platform::foundation::UUID id,
                             std::optional<provider_conversation::ReasoningEffort> reasoningEffort);
  bool updateAutomationLevel(platform::foundation::UUID id, provider_conversation::AutomationLevel level);
  bool updateLanguage(platform::foundation::UUID id, provider_conversation::ConversationLanguage language);
  bool deleteConversations(const std::vector<platform::foundation::UUID>& ids);
  void recordLedgerIncrement(platform::foundation::Date createdAt, const std::optional<std::string>& projectPath,
                             const std::optional<platform::foundation::UUID>& parentConversationID);
  std::int64_t migrateModelIDs();
  // Inserts, in one save, the summaries whose ids are not stored yet and counts them in the ledger;
  // gives the number inserted. Throws (after logging) when the stored ids cannot be read or the
  // save fails.
  std::int64_t importMigrated(const std::vector<provider_conversation::ConversationSummary>& summaries);

  ConversationCountLedger& ledger() noexcept { return ledger_; }

  ConversationStore(std::filesystem::path directory, std::shared_ptr<platform::persistence::ModelContainer> container);

 private:
  void assertIsolated(const char* operation) const;
  void seedLedgerIfNeeded();
  void clearEmptyParentIDs(platform::persistence::ModelContext& context);
  void backfillSortKeys(platform::persistence::ModelContext& context);
  std::vector<provider_conversation::ConversationSummary> fetchSummaries(
      int limit, std::optional<platform::foundation::Date> afterLastMessageAt,
      std::optional<platform::foundation::UUID> afterID, bool includeChildConversations,
      const std::optional<std::optional<std::string>>& projectPath, const char* failureText);
  template <class Change>
  bool updateConversation(platform::foundation::UUID id, std::string_view operation, Change change);
  void runInsertBatch();

  struct QueuedInsert {
    NewConversation conversation;
    std::function<void(std::exception_ptr)> done;
  };

  std::filesystem::path directory_;
  std::shared_ptr<platform::persistence::ModelContainer> container_;
  ConversationCountLedger ledger_;
  platform::async::SerialExecutorPtr executor_;
  std::mutex insertQueueMutex_;  // guards the two below
  std::vector<QueuedInsert> insertQueue_;
  bool insertBatchScheduled_ = false;
};

}  // namespace kivo::plugin_conversation_manager

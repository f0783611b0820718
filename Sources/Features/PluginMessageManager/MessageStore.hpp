#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "PluginMessageManager/MessageStoreError.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageHistory.hpp"

namespace kivo::plugin_message_manager {

struct MessageModel;

// One entry of a conversation's timeline: a message id and its creation time.
struct MessageTimelineEntry {
  platform::foundation::UUID id;
  platform::foundation::Date createdAt;
  friend bool operator==(const MessageTimelineEntry&, const MessageTimelineEntry&) = default;
};

// The result of importMessages: how many messages were inserted and their ids, in list order.
struct MessageImportResult {
  std::size_t inserted = 0;
  std::vector<platform::foundation::UUID> insertedIDs;
};

// Message or token totals per local calendar day, keyed by the start of the day.
using DailyCountMap = std::map<platform::foundation::Date, std::int64_t>;

// Token counts are what providers report: the day totals stop at the 64-bit limits instead of wrapping.
inline std::int64_t addDailyCount(std::int64_t lhs, std::int64_t rhs) noexcept {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
  return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A conversation's messages as the store holds them, oldest first (equal times in table order).
// `ordered`: the list is also in (createdAt, id bytes) order and no id occurs twice, so it merges
// with another list of that order in one pass.
// `stamp`: different for every list the store hands out and again after every change it makes to
// a list in place, so a reader can tell whether what it derived from a list still holds.
// The messages are shared one by one, so the copy the store makes of a list a reader still holds
// copies pointers, not messages.
struct ResidentMessages {
  provider_message::KeptMessages messages;
  bool ordered = false;
  std::uint64_t stamp = 0;
};

// The messages of every conversation in "messages.sqlite" (table ZMESSAGEMODEL, see MessageModel).
// Every operation opens a unit of work of its own on the shared container, does one fetch, count or
// write and drops it. The one thing kept between calls is the whole history of the few
// conversations read last (`residentMessages`): the store's own writes change it with the rows they
// change, and it is dropped whenever another connection (the legacy import's, another process's)
// has written to the file since.
//
// All operations block on SQLite and run on the caller's thread: callers on the main actor hand them
// to a serial executor (the message manager's persistence queue) or `runBlocking`.
//
// `lock` serialises all use of the container. Operations marked "takes the lock" acquire it for the
// whole call; those marked "caller holds the lock" expect the caller to have it. The lock is not
// recursive: a holder never calls an operation that takes it.
//
// Only the constructor and the two inserting operations throw; every other failure is a value
// (empty, 0, false, none), logged at error level where noted.
class MessageStore : public logging_kit::SuperLog<MessageStore> {
 public:
  static std::string emoji() { return "💬"; }
  // Subsystem "com.vorlane.kivo", category "message.store"; every line is an error line.
  static const platform::log::Logger& logger();

  // "Kivo/MessageManager" in the user's private temporary directory.
  static std::filesystem::path defaultDirectory();

  // init(directory:): opens or creates "messages.sqlite" in `directory` and its conversation index.
  // A non-directory at the directory's path is moved aside. A database file that is damaged (or not a
  // database) is moved aside with its "-shm" and "-wal" companions and rebuilt empty, once; a file
  // that is busy, locked or refused is left where it is and the open fails. Throws MessageStoreError.
  // `busyTimeout`: how long the store's connection waits for a lock another connection holds.
  explicit MessageStore(const std::filesystem::path& directory = defaultDirectory(),
                        std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(5000));

  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  const std::shared_ptr<platform::persistence::ModelContainer>& container() const noexcept { return container_; }
  const std::filesystem::path& databaseURL() const noexcept { return databaseURL_; }

  // Not recursive. See above.
  mutable std::mutex lock;

  // --- Takes the lock.

  // Stores the message's record (tool calls without their results) in place of every row with its
  // id, in one unit of work. Throws PersistenceError when the save fails: the rows stay as they were.
  void insert(const provider_message::Message& message);
  // The conversation's messages, oldest first (equal times in table order).
  std::vector<provider_message::Message> messages(const platform::foundation::UUID& conversationID);
  // The same list, shared: read once, then kept (for the conversations read last) and changed with
  // the store's writes, so a later call costs no read. The list never changes once handed out.
  // An empty list when the read fails.
  std::shared_ptr<const ResidentMessages> residentMessages(const platform::foundation::UUID& conversationID);
  // The first row with that id; none on failure.
  std::optional<provider_message::Message> message(const platform::foundation::UUID& id);
  // Number of rows of the conversation (unreadable rows included); 0 on failure.
  std::int64_t messageCount(const platform::foundation::UUID& conversationID);
  // Up to `limit` of the newest messages before the cursor (all without one), oldest first. Without
  // `includeToolMessages` no message of role "tool" is returned. Empty for a cursor that is not stored.
  std::vector<provider_message::Message> page(const platform::foundation::UUID& conversationID,
                                              const std::optional<platform::foundation::UUID>& before,
                                              bool includeToolMessages, int limit);
  // Without a cursor: more than 10 matching messages. With one: at least one before it.
  bool hasMessages(const platform::foundation::UUID& conversationID,
                   const std::optional<platform::foundation::UUID>& before, bool includeToolMessages);
  // Sets the result (and, when given, the authorization state) of the first call with that id in the
  // stored tool calls of the message. False when the row, its tool calls or the call is missing.
  bool updateToolResult(const platform::foundation::UUID& messageID, const std::string& toolCallID,
                        const provider_message::MessageToolResult& result,
                        const std::optional<std::string>& authorizationState);
  // Deletes the conversation's rows with these ids (batches of 200, one save). True when saved.
  bool deleteMessages(const std::vector<platform::foundation::UUID>& ids,
                      const platform::foundation::UUID& conversationID);
  // Deletes every row of the conversation. True when saved.
  bool deleteAll(const platform::foundation::UUID& conversationID);
  // The history in one SQL statement on a read-only connection of its own, with a subset of the
  // fields: id, conversation, turn, role, content, createdAt, isError, toolCallID, reasoningContent,
  // toolCalls, the five token counts, stopReason, renderKind, thinkingSignature, and of the metadata
  // only "kivo.timelineEvent", "imageAttachments" and "fileAttachments". The connection waits for
  // other connections' locks as long as the store's own does. None when the file cannot be opened,
  // the statement cannot be prepared or a step fails: a history cut short is never the answer, and
  // the caller reads through `messages` instead.
  std::optional<std::vector<provider_message::Message>> fastMessages(const platform::foundation::UUID& conversationID);

  // --- Caller holds the lock.

  bool updateContent(const platform::foundation::UUID& messageID, const std::string& content);
  // Stores the list as given (results included).
  bool updateToolCalls(const platform::foundation::UUID& messageID,
                       const std::vector<provider_message::MessageToolCall>& toolCalls);
  bool deleteMessage(const platform::foundation::UUID& id);
  // (id, createdAt) of the conversation's rows, by time then id text.
  std::vector<MessageTimelineEntry> messageTimeline(const platform::foundation::UUID& conversationID);
  // The earliest user message whose content is not blank.
  std::optional<provider_message::Message> firstUserMessage(const platform::foundation::UUID& conversationID);
  // The ids of all rows; none (logged) when they cannot be read, which is not the same as none stored.
  std::optional<std::set<platform::foundation::UUID>> allMessageIDs();
  // Inserts, in one save, every message whose id is not in `skipping` (the set is not extended while
  // inserting). Nothing is saved when nothing is new. Throws PersistenceError: nothing is stored.
  MessageImportResult importMessages(const std::vector<provider_message::Message>& messages,
                                     const std::set<platform::foundation::UUID>& skipping);
  // Message totals (or input + output token totals) per local day since `since`, through the
  // container. Ids are upper-case UUID texts; a conversation set, when given, limits the rows to it.
  DailyCountMap dailyCounts(platform::foundation::Date since, bool countTokens,
                            const std::set<std::string>& excludingMessageIDs,
                            const std::optional<std::set<std::string>>& conversationIDs);

  // --- No lock.

  // The same totals in plain SQL on a connection of its own, concurrently with the store. None when
  // this path cannot answer (more than 500 excluded ids, the file cannot be opened, not in
  // write-ahead-log mode, a statement fails); the caller then takes the lock and uses dailyCounts.
  // An empty conversation list gives an empty map; none counts all conversations.
  std::optional<DailyCountMap> fastDailyCounts(platform::foundation::Date since,
                                               const std::set<std::string>& excludingMessageIDs, bool countTokens,
                                               const std::optional<std::vector<std::string>>& conversationIDs);

  // Saves the unit; on failure logs "%s%s失败：%s" (prefix, label, SQLite's text) and gives false.
  bool commit(platform::persistence::ModelContext& context, std::string_view operation);

 private:
  // --- Caller holds the lock.
  std::shared_ptr<const ResidentMessages> residentLocked(const platform::foundation::UUID& conversationID);
  // Drops every kept history when another connection wrote to the file since the last look.
  void dropResidentIfWrittenElsewhere();
  // The kept history of the conversation, ready to change (copied first while a reader holds it);
  // none when it is not kept.
  ResidentMessages* residentToChange(const platform::foundation::UUID& conversationID);
  // Where a written row stands in its conversation's kept list: how many kept messages have its id.
  // None when its ids do not parse or the conversation is not kept.
  struct KeptRow {
    platform::foundation::UUID conversationID;
    platform::foundation::UUID id;
    std::ptrdiff_t matches = 0;
  };
  std::optional<KeptRow> keptRow(const MessageModel& row) const;
  // The stored row read back as `row` now reads, in place of the kept message of its id; a row
  // that no longer reads as a message leaves the list, and a list holding the id more than once is dropped.
  void replaceResident(const MessageModel& row);
  void removeResident(const MessageModel& row);

  std::filesystem::path databaseURL_;
  std::chrono::milliseconds busyTimeout_;
  std::shared_ptr<platform::persistence::ModelContainer> container_;
  struct Resident {
    std::shared_ptr<ResidentMessages> messages;
    std::uint64_t lastUse = 0;
  };
  std::map<platform::foundation::UUID, Resident> resident_;
  std::uint64_t residentUses_ = 0;
  std::uint64_t residentStamps_ = 0;
  std::optional<std::int64_t> residentDataVersion_;
};

}  // namespace kivo::plugin_message_manager

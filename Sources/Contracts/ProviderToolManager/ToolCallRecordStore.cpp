/*
 * Keeps the history of finished tool calls in a database, behind a buffer of rows waiting in
 * memory. Entries become rows in the buffer, and a flush inserts them with one save; the periodic
 * loop, a full batch, reads, deletions and the destructor bring one about. Work on the shared
 * state runs as jobs on one serial executor, which takes the place of a lock. Opening the database
 * is the first job, so later ones find the context already settled. Without a context, flushed
 * rows are discarded and reads come back empty.
 */
#include "ProviderToolManager/ToolCallRecordStore.hpp"

#include <chrono>
#include <unordered_set>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "Platform/Persistence/StoredValueDecoding.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "ProviderToolManager/StoreFiles.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"

namespace kivo::provider_tool_manager {

namespace fs = std::filesystem;
using platform::async::Task;
using platform::async::TaskHandle;
using platform::foundation::Date;
using platform::foundation::UUID;
using namespace platform::persistence;

namespace {

// The attributes of ToolCallRecordModel, in declaration order; each column is "Z" + the name in
// upper case.
enum Column : std::size_t {
  // The values index a row's value vector, so this order must match the attribute list in
  // recordEntity(): turnIDColumn is 4 and "turnID" is the fifth attribute. Adding an attribute in
  // the middle of just one of the two shifts the columns after it.
  idColumn,
  toolCallIDColumn,
  toolNameColumn,
  toolDisplayNameColumn,
  turnIDColumn,
  conversationIDColumn,
  createdAtColumn,
  startedAtColumn,
  completedAtColumn,
  durationColumn,
  argumentsJSONColumn,
  resultContentColumn,
  resultJSONColumn,
  resultIsErrorColumn,
  riskLevelColumn,
};

// Built once, on first use, and shared by schema, inserts and fetches. The trailing true stands on
// the five attributes whose record fields are optional.
const EntitySchema& recordEntity() {
  static const EntitySchema entity("ToolCallRecordModel", {
                                                              {"id", AttributeType::text},
                                                              {"toolCallID", AttributeType::text, true},
                                                              {"toolName", AttributeType::text},
                                                              {"toolDisplayName", AttributeType::text},
                                                              {"turnID", AttributeType::text, true},
                                                              {"conversationID", AttributeType::text},
                                                              {"createdAt", AttributeType::real},
                                                              {"startedAt", AttributeType::real},
                                                              {"completedAt", AttributeType::real, true},
                                                              {"duration", AttributeType::real, true},
                                                              {"argumentsJSON", AttributeType::text},
                                                              {"resultContent", AttributeType::text},
                                                              {"resultJSON", AttributeType::text, true},
                                                              {"resultIsError", AttributeType::integer},
                                                              {"riskLevel", AttributeType::text},
                                                          });
  return entity;
}

// Dates are stored as seconds in a real column, so sorting and the page cursor compare them as
// numbers; toRecord() reads them back with decodeStoredDate().
Value dateValue(Date date) { return Value(date.timeIntervalSinceReferenceDate()); }

// Lays an entry out in column order. The row gets a fresh random id, so recording one call twice
// gives two rows. The entry is taken by value so that its longer texts can be moved instead of
// copied.
std::vector<Value> rowValues(ToolCallRecordStore::Entry entry) {
  std::vector<Value> values(recordEntity().attributes().size());
  values[idColumn] = UUID::random().uuidString();
  // The slot keeps its default value for an empty id, so that calls without an id do not share a
  // stored empty text.
  if (!entry.toolCallID.empty()) values[toolCallIDColumn] = std::move(entry.toolCallID);
  values[toolNameColumn] = std::move(entry.toolName);
  values[toolDisplayNameColumn] = std::move(entry.toolDisplayName);
  if (entry.turnID) values[turnIDColumn] = entry.turnID->uuidString();
  values[conversationIDColumn] = entry.conversationID.uuidString();
  values[createdAtColumn] = dateValue(entry.createdAt);
  values[startedAtColumn] = dateValue(entry.startedAt);
  if (entry.completedAt) values[completedAtColumn] = dateValue(*entry.completedAt);
  values[durationColumn] = Value(entry.duration);
  values[argumentsJSONColumn] = std::move(entry.argumentsJSON);
  // Cut by user-perceived characters, not bytes, so an emoji made of several code points counts as
  // one and is not split. resultJSON is stored beside it without this cut.
  values[resultContentColumn] =
      platform::unicode::graphemePrefix(entry.resultContent, ToolCallRecordStore::maximumResultContentLength);
  values[resultJSONColumn] = Value(entry.resultJSON);
  values[resultIsErrorColumn] = Value(entry.resultIsError);
  values[riskLevelColumn] = std::move(entry.riskLevel);
  return values;
}

// Reads leniently, so that one unreadable column does not cost the whole row: a missing text
// becomes empty, a missing creation or start date becomes Date(), and a missing error flag becomes
// false.
ToolCallRecord toRecord(const Record& row) {
  const auto& values = row.values;
  auto text = [&](Column column) { return values[column].text().value_or(""); };
  auto date = [&](Column column) { return decodeStoredDate(values[column]); };
  std::optional<UUID> turnID;
  if (auto stored = values[turnIDColumn].text()) turnID = UUID::parse(*stored);
  const auto conversationID = UUID::parse(text(conversationIDColumn));
  // An unreadable conversation id is replaced by a random one that changes with each read, so such
  // a row will not match the conversation check in recordOfCall().
  return ToolCallRecord{.id = text(idColumn),
                        .toolCallID = values[toolCallIDColumn].text(),
                        .toolName = text(toolNameColumn),
                        .toolDisplayName = text(toolDisplayNameColumn),
                        .turnID = turnID,
                        .conversationID = conversationID ? *conversationID : UUID::random(),
                        .createdAt = date(createdAtColumn).value_or(Date()),
                        .startedAt = date(startedAtColumn).value_or(Date()),
                        .completedAt = date(completedAtColumn),
                        .duration = values[durationColumn].real(),
                        .argumentsJSON = text(argumentsJSONColumn),
                        .resultContent = text(resultContentColumn),
                        .resultJSON = values[resultJSONColumn].text(),
                        .resultIsError = decodeStoredBool(values[resultIsErrorColumn]).value_or(false),
                        .riskLevel = text(riskLevelColumn)};
}

// Turn ids are compared as text, so they must have the form rowValues() writes. Rows without a
// turn are ruled out explicitly.
Predicate inTurns(const std::vector<UUID>& turnIDs) {
  return Predicate::isNotNull("turnID") && Predicate::in("turnID", uuidTexts(turnIDs));
}

// The periodic flush: every two seconds until cancelled; a sleep cut short by the cancellation
// still ends with one flush. It holds the store weakly and ends when the store is gone.
Task<void> flushLoop(std::weak_ptr<ToolCallRecordStore> weakStore) {
  while (!platform::async::isCancelled()) {
    // Cut short by the cancellation, it counts as a finished sleep.
    (void)co_await platform::async::sleepUnlessCancelled(std::chrono::seconds(2));
    // Locked after the sleep and released at the end of each round, so the loop does not keep the
    // store alive while it waits.
    auto store = weakStore.lock();
    if (!store) co_return;
    co_await store->flush();
  }
}

}  // namespace

// Belongs to the executor: its members take no lock, so they must be called from a job there. The
// exception is the destructor, which runs when no job holds the store any longer.
struct ToolCallRecordStore::State {
  std::shared_ptr<ModelContainer> container;
  std::unique_ptr<ModelContext> context;  // absent when no container could be opened
  // Complete rows in column order, oldest append first, not yet handed to the context.
  std::vector<std::vector<Value>> pendingRecords;
  // Conversations deleted during the life of this store, as uuidString() texts. append() checks
  // them; they are not written to the database, so a new store starts with none.
  std::unordered_set<std::string> deletedConversationIDs;
  std::optional<TaskHandle<void>> flushTask;

  void open(const fs::path& directory) {
    // The per-turn look-ups go by turn and creation time, the pages of the execution log by creation
    // time and id (newest first, in the order of their cursor); the indexes are made with the table.
    const Schema schema{"1.0.0",
                        {recordEntity()},
                        {{"ZTOOLCALL_TURN", "ToolCallRecordModel", {"turnID", "createdAt"}},
                         {"ZTOOLCALL_PAGE", "ToolCallRecordModel", {"createdAt", "id"}}}};
    container = openStoreContainer(directory, fileName, schema);
    if (container) context = std::make_unique<ModelContext>(container);
  }

  void flush() {
    if (pendingRecords.empty()) return;
    // The buffer is emptied before anything can fail or return, so a batch is tried once, and
    // without a context the buffer does not grow for the life of the store.
    auto batch = std::exchange(pendingRecords, {});
    if (!context) return;
    for (auto& values : batch) context->insert(recordEntity(), std::move(values));
    try {
      context->save();
    } catch (const std::exception&) {
      // The batch is dropped.
    }
  }

  // Flushes first; empty without a context or when the fetch fails.
  std::vector<ToolCallRecord> fetch(const FetchDescriptor& descriptor) {
    // Rows still in the buffer are invisible to a database query, so they have to be written
    // before it runs.
    flush();
    if (!context) return {};
    std::vector<ToolCallRecord> records;
    try {
      for (const auto& row : context->fetch(recordEntity(), descriptor)) records.push_back(toRecord(row));
    } catch (const std::exception&) {
      // Rows converted before the failure are dropped too, so callers get the whole answer or
      // nothing, and cannot tell a failure from an empty history.
      return {};
    }
    return records;
  }

  // Needs a context: callers test for one first, because it is dereferenced here without a check.
  void removeAll(const Predicate& predicate) { removeAllAndSave(*context, recordEntity(), predicate); }
};

// Runs the function on the executor and hands its result to the awaiting caller. The job holds a
// strong reference, so the store outlives its queued work. This needs a store owned by a
// shared_ptr, as make() provides.
template <class F>
auto ToolCallRecordStore::onExecutor(F function) {
  return executor_->perform(
      [self = shared_from_this(), function = std::move(function)]() mutable { return function(*self); });
}

// Opening is posted here and not done in the constructor, because the job needs the shared_ptr
// that exists only after construction. It is queued before the caller receives the store, so any
// other job runs after it, and make() returns without waiting for the disk.
std::shared_ptr<ToolCallRecordStore> ToolCallRecordStore::make(fs::path directory) {
  std::shared_ptr<ToolCallRecordStore> store(new ToolCallRecordStore(std::move(directory)));
  store->executor_->post([store] { store->state_->open(store->directory_); });
  return store;
}

ToolCallRecordStore::ToolCallRecordStore(fs::path directory)
    : directory_(std::move(directory)),
      executor_(platform::async::SerialExecutor::make("ToolCallRecordStore")),
      state_(std::make_unique<State>()) {}

// Nothing else can reach the state any more (every operation on the executor holds the store), so
// the rows still pending are written here, on the releasing thread.
ToolCallRecordStore::Entry ToolCallRecordStore::entry(const ToolRegistry& registry,
                                                      const kit_agent_tool::ToolCall& call, UUID conversationID,
                                                      const std::optional<UUID>& turnID, Date startedAt,
                                                      const kit_agent_tool::ToolCallResult& result) {
  const Date now = Date::now();
  // Starts from what the call alone tells, which is what remains when the registry does not know
  // the tool. createdAt is the start of the call, so pages are ordered by start and not by
  // completion. Without a measured duration the elapsed time is used: a call started 2.5 seconds
  // before now gets 2.5.
  Entry entry{.toolCallID = call.id,
              .toolName = call.name,
              .toolDisplayName = call.name,
              .turnID = turnID,
              .conversationID = conversationID,
              .createdAt = startedAt,
              .startedAt = startedAt,
              .completedAt = now,
              .duration = result.duration.value_or(now - startedAt),
              .argumentsJSON = ToolArgumentCoding::truncatedArguments(call.arguments),
              .resultContent = result.content,
              .resultJSON = platform::json::tryDump(platform::json::Json(result)),
              .resultIsError = result.isError,
              .riskLevel = "unknown"};
  // Once the call resolves, the tool supplies its name, summary and risk level, and the arguments
  // are written again from their parsed form, replacing the model's raw text.
  if (const auto resolved = registry.resolve(call)) {
    const auto& [tool, arguments] = *resolved;
    entry.toolName = tool->name();
    entry.toolDisplayName = tool->displaySummary(arguments);
    entry.argumentsJSON = ToolArgumentCoding::encodeArguments(arguments);
    entry.riskLevel = std::string(kit_agent_tool::toString(tool->riskLevel(arguments)));
  }
  return entry;
}

ToolCallRecordStore::~ToolCallRecordStore() { state_->flush(); }

Task<void> ToolCallRecordStore::startFlushLoop() {
  co_await onExecutor([](ToolCallRecordStore& store) {
    // A loop already running goes on; only the newest is stopped by stopFlushLoop().
    store.state_->flushTask = platform::async::spawn(flushLoop(store.weak_from_this()));
  });
}

// Cancels without waiting for the loop to end, then flushes in the same job, so rows appended
// before this job are handled when the caller resumes. The loop's own last flush then usually
// finds an empty buffer. Without a loop this is a plain flush.
Task<void> ToolCallRecordStore::stopFlushLoop() {
  co_await onExecutor([](ToolCallRecordStore& store) {
    auto& state = *store.state_;
    if (state.flushTask) state.flushTask->cancel();
    state.flushTask.reset();
    state.flush();
  });
}

// Touches the state directly, so it must run on the executor, as it does from both enqueue
// functions.
void ToolCallRecordStore::append(Entry entry) {
  auto& state = *state_;
  // A tool may finish after its conversation was deleted; without this check its late entry would
  // bring back a row for that conversation.
  if (state.deletedConversationIDs.contains(entry.conversationID.uuidString())) return;
  state.pendingRecords.push_back(rowValues(std::move(entry)));
  // The flush is queued as a job of its own, so appending does not wait for the database. Appends
  // that arrive before it runs may queue further flushes, which return at once when the buffer is
  // empty. The weak reference is enough, because a store released earlier writes its rows in the
  // destructor.
  if (state.pendingRecords.size() >= maxBatchSize) {
    platform::async::spawn([weakStore = weak_from_this()]() -> Task<void> {
      if (auto strong = weakStore.lock()) co_await strong->flush();
    });
  }
}

// Completes once the row is in the buffer, not once it is saved; a caller that needs it written
// awaits flush() afterwards.
Task<void> ToolCallRecordStore::enqueue(Entry entry) {
  auto job = [entry = std::move(entry)](ToolCallRecordStore& store) mutable { store.append(std::move(entry)); };
  co_await onExecutor(std::move(job));
}

void ToolCallRecordStore::enqueueDetached(Entry entry) {
  auto mainActor = platform::async::MainActor::executor();
  // Announced on the calling thread before the job is posted, so there is no moment when the work
  // is queued but not counted. The end call in the job must match it.
  mainActor->beginExternalWork();
  executor_->post([self = shared_from_this(), entry = std::move(entry), mainActor]() mutable {
    self->append(std::move(entry));
    // Let go first: when this was the last reference, the store has written its rows before the
    // main actor hears that the work is done.
    self.reset();
    mainActor->endExternalWork();
  });
}

// Searches all conversations and asks for no order. When the same call id may occur more than
// once, recordOfCall() narrows the search by conversation.
Task<std::optional<ToolCallRecord>> ToolCallRecordStore::record(std::string toolCallID) {
  auto job = [toolCallID = std::move(toolCallID)](ToolCallRecordStore& store) {
    auto records = store.state_->fetch({.predicate = Predicate::equal("toolCallID", toolCallID)});
    return records.empty() ? std::nullopt : std::optional<ToolCallRecord>(std::move(records.front()));
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::vector<ToolCallRecord>> ToolCallRecordStore::recordsForTurn(UUID turnID) {
  auto job = [turnID](ToolCallRecordStore& store) {
    return store.state_->fetch(
        {.predicate = Predicate::equal("turnID", turnID.uuidString()), .sortBy = {{"startedAt", SortOrder::forward}}});
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::vector<ToolCallRecord>> ToolCallRecordStore::recordsForTurns(std::vector<UUID> turnIDs) {
  // Answered without a job, so this path does not flush the buffer either.
  if (turnIDs.empty()) co_return std::vector<ToolCallRecord>{};
  auto job = [turnIDs = std::move(turnIDs)](ToolCallRecordStore& store) {
    return store.state_->fetch({.predicate = inTurns(turnIDs), .sortBy = {{"startedAt", SortOrder::forward}}});
  };
  co_return co_await onExecutor(std::move(job));
}

// Latest start first, the opposite of the look-ups by turn; recordOfCall() inherits this order.
Task<std::vector<ToolCallRecord>> ToolCallRecordStore::recordsForConversation(UUID conversationID) {
  auto job = [conversationID](ToolCallRecordStore& store) {
    return store.state_->fetch({.predicate = Predicate::equal("conversationID", conversationID.uuidString()),
                                .sortBy = {{"startedAt", SortOrder::reverse}}});
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::optional<ToolCallRecord>> ToolCallRecordStore::recordOfCall(std::string toolCallID, UUID conversationID,
                                                                      std::optional<UUID> turnID) {
  // Keeps the store alive while this coroutine is suspended in the look-up below.
  auto self = shared_from_this();
  std::vector<ToolCallRecord> candidates;
  // A known turn limits the rows to read. It also settles which duplicate wins: rows of a turn
  // come oldest first, so the earliest match is returned, while rows of a conversation come newest
  // first, so the latest is.
  if (turnID) {
    candidates = co_await recordsForTurn(*turnID);
  } else {
    candidates = co_await recordsForConversation(conversationID);
  }
  for (auto& candidate : candidates) {
    // The conversation is checked again because the look-up by turn does not filter by it. A
    // record with no call id does not match, not even an empty toolCallID.
    if (candidate.conversationID == conversationID && candidate.toolCallID == toolCallID)
      co_return std::move(candidate);
  }
  co_return std::nullopt;
}

Task<std::int64_t> ToolCallRecordStore::count() {
  co_return co_await onExecutor([](ToolCallRecordStore& store) -> std::int64_t {
    auto& state = *store.state_;
    // Counts buffered rows too by writing them first. A result of 0 may also mean that there is no
    // database or that the query failed.
    state.flush();
    if (!state.context) return 0;
    try {
      return state.context->fetchCount(recordEntity());
    } catch (const std::exception&) {
      return 0;
    }
  });
}

Task<std::vector<ToolCallRecord>> ToolCallRecordStore::page(std::int64_t limit, std::optional<Date> beforeCreatedAt,
                                                            std::optional<std::string> beforeID) {
  if (limit < 1) co_return std::vector<ToolCallRecord>{};
  // The id breaks ties between equal creation times; without it their order could change between
  // pages and the cursor would have no fixed place.
  FetchDescriptor descriptor{.sortBy = {{"createdAt", SortOrder::reverse}, {"id", SortOrder::reverse}},
                             .fetchLimit = limit};
  // A cursor needs both halves, taken from the last row of the previous page. With just one of
  // them the newest page is returned.
  if (beforeCreatedAt && beforeID) {
    // The cursor compares ids in the same binary text order as the sort, so that paging through
    // rows of one creation time neither skips nor repeats a row. Written as a range on the creation
    // time first, so that a page reads its rows from the page index and stops at the limit.
    const Value before = dateValue(*beforeCreatedAt);
    // For the cursor (5, "C") and the rows (7, "A"), (5, "C"), (5, "A") and (3, "D"), the range
    // drops the first. The second part drops the cursor row itself, keeps (5, "A") for its smaller
    // id and (3, "D") for its earlier time.
    descriptor.predicate = Predicate::lessOrEqual("createdAt", before) &&
                           (Predicate::less("createdAt", before) || Predicate::less("id", *beforeID));
  }
  auto job = [descriptor = std::move(descriptor)](ToolCallRecordStore& store) {
    return store.state_->fetch(descriptor);
  };
  co_return co_await onExecutor(std::move(job));
}

Task<void> ToolCallRecordStore::deleteRecordsForConversation(UUID conversationID) {
  auto job = [conversationID](ToolCallRecordStore& store) {
    auto& state = *store.state_;
    const std::string text = conversationID.uuidString();
    // The order matters: the id is noted first so that later appends are refused, even when there
    // is no database. Rows already buffered are then written so that the deletion finds them; left
    // in the buffer, they would be saved after it.
    state.deletedConversationIDs.insert(text);
    state.flush();
    if (!state.context) return;
    state.removeAll(Predicate::equal("conversationID", text));
  };
  co_await onExecutor(std::move(job));
}

// Unlike a deleted conversation, deleted turns are not remembered, so an entry appended later for
// one of them is stored.
Task<void> ToolCallRecordStore::deleteRecordsForTurns(std::vector<UUID> turnIDs) {
  if (turnIDs.empty()) co_return;
  auto job = [turnIDs = std::move(turnIDs)](ToolCallRecordStore& store) {
    auto& state = *store.state_;
    if (!state.context) return;
    // Buffered rows of these turns must reach the database first, or the next flush would write
    // them after the deletion.
    state.flush();
    state.removeAll(inTurns(turnIDs));
  };
  co_await onExecutor(std::move(job));
}

// Queued like any other job, so it also covers entries whose append was posted before it.
Task<void> ToolCallRecordStore::flush() {
  co_await onExecutor([](ToolCallRecordStore& store) { store.state_->flush(); });
}

}  // namespace kivo::provider_tool_manager

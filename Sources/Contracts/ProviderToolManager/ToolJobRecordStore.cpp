/*
 * Keeps tool job records in an SQLite file and reads them back for lookups and at start-up.
 * Operations run as jobs on the store's serial executor, where the shared state lives; make queues
 * the opening of the file there before handing out the store. Lookups by id, conversation or turn
 * fetch whole rows through the framework's context, while the start-up reads use a raw read-only
 * connection and a covering index. Deletions remember what they removed, so that a late save does
 * not bring it back. A failed save is logged and dropped, and a failed read gives fewer records or
 * none.
 */
#include "ProviderToolManager/ToolJobRecordStore.hpp"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "Platform/Persistence/StoredValueDecoding.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "ProviderToolManager/StoreFiles.hpp"

namespace kivo::provider_tool_manager {

namespace fs = std::filesystem;
using kit_agent_tool::ToolCallResult;
using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;
using namespace platform::persistence;

namespace {

// Built on first use; the language makes the initialisation of a local static run once even when
// several threads arrive together.
const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.provider-tool-manager", "ToolJobRecordStore");
  return instance;
}

// The attributes of ToolJobRecordModel, in declaration order; each column is "Z" + the name in
// upper case.
enum Column : std::size_t {
  // The enumerators index the value list of a row, so their order has to stay the same as the
  // attribute list in jobEntity. A column inserted in one place only would shift every later
  // value.
  idColumn,
  toolCallIDColumn,
  conversationIDColumn,
  turnIDColumn,
  toolNameColumn,
  argumentsJSONColumn,
  argumentsHashColumn,
  statusColumn,
  createdAtColumn,
  startedAtColumn,
  updatedAtColumn,
  latestOutputColumn,
  outputByteCountColumn,
  processIDColumn,
  cancelRequestedColumn,
  completedAtColumn,
  resultJSONColumn,
  errorMessageColumn,
};

// Describes the table behind the records. The trailing true marks the attributes whose field in
// the record is optional. Dates are stored as real numbers, and the status as its raw text, which
// lets SQL compare it.
const EntitySchema& jobEntity() {
  static const EntitySchema entity("ToolJobRecordModel", {
                                                             {"id", AttributeType::text},
                                                             {"toolCallID", AttributeType::text, true},
                                                             {"conversationID", AttributeType::text},
                                                             {"turnID", AttributeType::text, true},
                                                             {"toolName", AttributeType::text},
                                                             {"argumentsJSON", AttributeType::text},
                                                             {"argumentsHash", AttributeType::text},
                                                             {"status", AttributeType::text},
                                                             {"createdAt", AttributeType::real},
                                                             {"startedAt", AttributeType::real, true},
                                                             {"updatedAt", AttributeType::real},
                                                             {"latestOutput", AttributeType::text},
                                                             {"outputByteCount", AttributeType::integer},
                                                             {"processID", AttributeType::integer, true},
                                                             {"cancelRequested", AttributeType::integer},
                                                             {"completedAt", AttributeType::real, true},
                                                             {"resultJSON", AttributeType::text, true},
                                                             {"errorMessage", AttributeType::text, true},
                                                         });
  return entity;
}

// The same four statuses that isTerminal accepts, spelled as toString writes them. Their number
// has to equal the number of placeholders in unfinishedRecordsSQL.
constexpr std::array<std::string_view, 4> terminalStatusTexts{"completed", "failed", "cancelled", "timedOut"};

// The start-up read: every column the covering index holds, oldest first. The second form adds the
// result and keeps the jobs that had not ended; the terminal statuses are bound, never spliced in.
constexpr std::string_view startupColumns =
    "SELECT ZID, ZTOOLCALLID, ZCONVERSATIONID, ZTURNID, ZTOOLNAME, ZARGUMENTSJSON, ZSTATUS, ZCREATEDAT, ZSTARTEDAT, "
    "ZUPDATEDAT, ZCOMPLETEDAT, ZLATESTOUTPUT, ZOUTPUTBYTECOUNT, ZPROCESSID, ZCANCELREQUESTED, ZERRORMESSAGE";
// Rows are read back by position, so the column list and fromStartupRow have to change together:
// ZID is column 0, ZCREATEDAT 7 and ZERRORMESSAGE 15.
const std::string allRecordsSQL = std::string(startupColumns) + " FROM ZTOOLJOBRECORDMODEL ORDER BY ZCREATEDAT ASC";
// The result follows the sixteen shared columns and is therefore column 16. The index does not
// hold it, so this form has to visit the table rows as well.
const std::string unfinishedRecordsSQL = std::string(startupColumns) +
                                         ", ZRESULTJSON FROM ZTOOLJOBRECORDMODEL WHERE ZSTATUS NOT IN (?, ?, ?, ?) "
                                         "ORDER BY ZCREATEDAT ASC";

// Seconds since the start of 2001 as a real number; rawDate makes the opposite conversion for the
// start-up read.
Value dateValue(Date date) { return Value(date.timeIntervalSinceReferenceDate()); }

std::optional<std::string> encodeResult(const std::optional<ToolCallResult>& result) {
  if (!result) return std::nullopt;
  return platform::json::tryDump(platform::json::Json(*result));
}

// A text that does not parse, or does not fit a result, gives no result instead of costing the
// whole record. A caller therefore cannot tell an unreadable result from a missing one.
std::optional<ToolCallResult> decodeResult(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return platform::json::parse(*text).get<ToolCallResult>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<Value> rowValues(const ToolJobRecord& record) {
  // One value for each attribute. An absent turn, start, process id or completion leaves its
  // default value in place, and an update writes that too, so what an earlier save put there is
  // replaced.
  std::vector<Value> values(jobEntity().attributes().size());
  values[idColumn] = record.id;
  values[toolCallIDColumn] = Value(record.toolCallID);
  values[conversationIDColumn] = record.conversationID.uuidString();
  if (record.turnID) values[turnIDColumn] = record.turnID->uuidString();
  values[toolNameColumn] = record.toolName;
  values[argumentsJSONColumn] = record.argumentsJSON;
  values[argumentsHashColumn] = record.argumentsHash;
  values[statusColumn] = std::string(toString(record.status));
  values[createdAtColumn] = dateValue(record.createdAt);
  if (record.startedAt) values[startedAtColumn] = dateValue(*record.startedAt);
  values[updatedAtColumn] = dateValue(record.updatedAt);
  values[latestOutputColumn] = record.latestOutput;
  values[outputByteCountColumn] = Value(record.outputByteCount);
  if (record.processID) values[processIDColumn] = Value(std::int64_t{*record.processID});
  values[cancelRequestedColumn] = Value(record.cancelRequested);
  if (record.completedAt) values[completedAtColumn] = dateValue(*record.completedAt);
  values[resultJSONColumn] = Value(encodeResult(record.result));
  values[errorMessageColumn] = Value(record.errorMessage);
  return values;
}

// A row of the framework's fetch; none when its conversation or status does not read.
std::optional<ToolJobRecord> toRecord(const Record& row) {
  const auto& values = row.values;
  // A missing text reads as empty. For the status that is no known text, so such a row is refused
  // below, whereas a missing tool name merely comes out empty.
  auto text = [&](Column column) { return values[column].text().value_or(""); };
  auto date = [&](Column column) { return decodeStoredDate(values[column]); };
  const auto conversationID = UUID::parse(text(conversationIDColumn));
  const auto status = toolJobStatusFromString(text(statusColumn));
  if (!conversationID || !status) return std::nullopt;
  std::optional<UUID> turnID;
  // A turn id that does not parse leaves the record without a turn; unlike a bad conversation id
  // it does not cost the row.
  if (auto stored = values[turnIDColumn].text()) turnID = UUID::parse(*stored);
  std::optional<std::int32_t> processID;
  if (auto stored = values[processIDColumn].integer()) processID = static_cast<std::int32_t>(*stored);
  // The hash is the stored one here, and a missing creation or update time becomes a default date.
  // The start-up read differs in both: it computes the hash and falls back to the time of the
  // read.
  return ToolJobRecord{.id = text(idColumn),
                       .toolCallID = values[toolCallIDColumn].text(),
                       .conversationID = *conversationID,
                       .turnID = turnID,
                       .toolName = text(toolNameColumn),
                       .argumentsJSON = text(argumentsJSONColumn),
                       .argumentsHash = text(argumentsHashColumn),
                       .status = *status,
                       .createdAt = date(createdAtColumn).value_or(Date()),
                       .startedAt = date(startedAtColumn),
                       .updatedAt = date(updatedAtColumn).value_or(Date()),
                       .latestOutput = text(latestOutputColumn),
                       .outputByteCount = values[outputByteCountColumn].integer().value_or(0),
                       .processID = processID,
                       .cancelRequested = decodeStoredBool(values[cancelRequestedColumn]).value_or(false),
                       .completedAt = date(completedAtColumn),
                       .result = decodeResult(values[resultJSONColumn].text()),
                       .errorMessage = values[errorMessageColumn].text()};
}

// A text column of a raw read: up to its first zero byte, ill-formed UTF-8 replaced by U+FFFD.
std::optional<std::string> rawText(const Value& value) {
  auto text = value.text();
  if (!text) return std::nullopt;
  // The stored bytes "ab", zero, "cd" give "ab". The cut cannot split a character, because a zero
  // byte is never part of a longer UTF-8 sequence.
  if (const auto zero = text->find('\0'); zero != std::string::npos) text->resize(zero);
  return platform::unicode::repairUTF8(*text);
}

// An integer column of a raw read as SQLite converts it: a real is cut, NULL and text read as 0.
std::int64_t rawInteger(const Value& value) {
  if (const auto integer = value.integer()) return *integer;
  // The cast cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
  return static_cast<std::int64_t>(value.real().value_or(0));
}

// Gives none where the column holds no number, leaving the fallback to the caller: the creation
// and update times take the time of the read, the start and completion stay absent.
std::optional<Date> rawDate(const Value& value) {
  const auto seconds = value.real();
  if (!seconds) return std::nullopt;
  return Date::fromTimeIntervalSinceReferenceDate(*seconds);
}

// A row of the start-up read; none when a required column is missing or its conversation or status
// does not read. The arguments hash is computed again from the arguments.
std::optional<ToolJobRecord> fromStartupRow(const Statement& statement, Date now) {
  const auto id = rawText(statement.column(0));
  const auto conversationText = rawText(statement.column(2));
  const auto toolName = rawText(statement.column(4));
  const auto argumentsJSON = rawText(statement.column(5));
  const auto statusText = rawText(statement.column(6));
  // Only these five columns are indispensable. An empty tool name or arguments text passes, since
  // the test is for absence and not for emptiness.
  if (!id || !conversationText || !toolName || !argumentsJSON || !statusText) return std::nullopt;
  const auto conversationID = UUID::parse(*conversationText);
  if (!conversationID) return std::nullopt;
  const auto status = toolJobStatusFromString(*statusText);
  if (!status) return std::nullopt;

  std::optional<UUID> turnID;
  if (const auto turnText = rawText(statement.column(3))) turnID = UUID::parse(*turnText);
  std::optional<std::int32_t> processID;
  // Tested for NULL first, because rawInteger turns NULL into 0 and a job without a process would
  // then appear to have process id 0.
  if (const auto pid = statement.column(13); !pid.isNull()) processID = static_cast<std::int32_t>(rawInteger(pid));
  // The stored hash is not among the selected columns, as the covering index leaves it out, so it
  // is derived from the arguments. The result stays empty here; startupRead adds it when its
  // statement selects one.
  return ToolJobRecord{
      .id = *id,
      .toolCallID = rawText(statement.column(1)),
      .conversationID = *conversationID,
      .turnID = turnID,
      .toolName = *toolName,
      .argumentsJSON = *argumentsJSON,
      .argumentsHash = ToolJobRecord::argumentsHashFor(*argumentsJSON),
      .status = *status,
      .createdAt = rawDate(statement.column(7)).value_or(now),
      .startedAt = rawDate(statement.column(8)),
      .updatedAt = rawDate(statement.column(9)).value_or(now),
      .latestOutput = rawText(statement.column(11)).value_or(""),
      .outputByteCount = rawInteger(statement.column(12)),
      .processID = processID,
      .cancelRequested = rawInteger(statement.column(14)) != 0,
      .completedAt = rawDate(statement.column(10)),
      .errorMessage = rawText(statement.column(15)),
  };
}

}  // namespace

// What the operations share. It has no lock and relies on being reached only from jobs on the
// store's executor. The long-lived context serves lookups and deletions, while each save opens a
// context of its own on the same container.
struct ToolJobRecordStore::State {
  std::shared_ptr<ModelContainer> container;
  std::unique_ptr<ModelContext> context;  // absent when no container could be opened
  // Ids in the text form of uuidString, which is also what the table holds. Both sets only grow
  // and live in memory, so a new store starts with them empty.
  std::unordered_set<std::string> deletedConversationIDs;
  std::unordered_set<std::string> deletedTurnIDs;

  // The container has to exist before the context that works on it, and the table before its
  // indexes. With no container the context stays absent, which is what the other operations test.
  void open(const fs::path& directory, const fs::path& databaseURL) {
    container = openStoreContainer(directory, fileName, Schema{"1.0.0", {jobEntity()}});
    if (container) context = std::make_unique<ModelContext>(container);
    // Holds all sixteen columns of the start-up read, so SQLite can answer that read from the
    // index alone. The creation time leads, which yields the rows in the requested order without a
    // sort. A column added to startupColumns has to be added here too, or the table rows are read
    // again.
    createIndexIfNeeded("ZTOOLJOB_STARTUP", "ZTOOLJOBRECORDMODEL",
                        {"ZCREATEDAT", "ZID", "ZTOOLCALLID", "ZCONVERSATIONID", "ZTURNID", "ZTOOLNAME",
                         "ZARGUMENTSJSON", "ZSTATUS", "ZSTARTEDAT", "ZUPDATEDAT", "ZCOMPLETEDAT", "ZLATESTOUTPUT",
                         "ZOUTPUTBYTECOUNT", "ZPROCESSID", "ZCANCELREQUESTED", "ZERRORMESSAGE"},
                        databaseURL);
    // Serves recordsForTurn: the rows of one turn lie together and already in order of creation.
    createIndexIfNeeded("ZTOOLJOB_TURN", "ZTOOLJOBRECORDMODEL", {"ZTURNID", "ZCREATEDAT"}, databaseURL);
  }

  // One transaction: the rows of the id are updated, or one is inserted when there is none.
  void save(const ToolJobRecord& record) {
    // A job may still report after its conversation or turn was deleted; without these two checks
    // its next save would insert the row again.
    if (deletedConversationIDs.contains(record.conversationID.uuidString())) return;
    if (record.turnID && deletedTurnIDs.contains(record.turnID->uuidString())) return;
    if (!container) return;
    try {
      // A context for this save alone, so that the rollback below discards nothing but this
      // record's changes.
      ModelContext unit(container, ContextIntent::write);
      try {
        auto values = rowValues(record);
        // Only the primary keys of the matches are used, so fetching the id spares loading long
        // outputs and arguments.
        const auto existing =
            unit.fetch(jobEntity(), {.predicate = Predicate::equal("id", record.id), .propertiesToFetch = {"id"}});
        if (existing.empty()) {
          unit.insert(jobEntity(), std::move(values));
        } else {
          std::vector<std::pair<std::string, Value>> changes;
          const auto& attributes = jobEntity().attributes();
          // Starts after the id, which already matches. All other columns are rewritten, including
          // the conversation and the creation time, so the new record replaces the old one as a
          // whole.
          for (std::size_t index = idColumn + 1; index < attributes.size(); ++index) {
            changes.emplace_back(attributes[index].name, std::move(values[index]));
          }
          // If several rows share the id, each gets the same values, which is why the changes are
          // passed on without being moved.
          for (const auto& row : existing) unit.update(jobEntity(), row.primaryKey, changes);
        }
        unit.save();
      } catch (...) {
        // Undoes the partial work, then hands the error to the outer handler, which logs it. The
        // caller of save learns nothing of the failure.
        unit.rollback();
        throw;
      }
    } catch (const std::exception& error) {
      logger().error("Dropped the save of tool job ", pub(record.id), ": ", pub(std::string(error.what())));
    }
  }

  // Rows that do not decode are skipped one by one, but an exception gives an empty list and not
  // the part decoded so far, in contrast to startupRead.
  std::vector<ToolJobRecord> fetch(const FetchDescriptor& descriptor) {
    if (!context) return {};
    std::vector<ToolJobRecord> records;
    try {
      for (const auto& row : context->fetch(jobEntity(), descriptor)) {
        if (auto record = toRecord(row)) records.push_back(std::move(*record));
      }
    } catch (const std::exception&) {
      return {};
    }
    return records;
  }

  // Uses the context without testing it, so a caller has to make sure first that there is one, as
  // both deletions do.
  void removeAll(const Predicate& predicate) { removeAllAndSave(*context, jobEntity(), predicate); }
};

namespace {

// Every row of a start-up read that decodes, on a read-only connection of its own; what was read
// before a failing step. With `withResults` the statement is the unfinished-jobs form.
std::vector<ToolJobRecord> startupRead(const fs::path& databaseURL, bool withResults) {
  std::vector<ToolJobRecord> records;
  try {
    ConnectionOptions options;
    // Opened for reading only and closed again when the function returns; the framework's context
    // takes no part in this read.
    options.mode = OpenMode::readOnly;
    auto connection = Connection::open(databaseURL, options);
    auto statement = connection.prepare(withResults ? unfinishedRecordsSQL : allRecordsSQL);
    if (withResults) {
      // SQLite numbers its statement parameters from 1, so the four statuses go to 1 through 4.
      int index = 1;
      for (const auto status : terminalStatusTexts) statement.bind(index++, Value(status));
    }
    // Taken once, so all rows lacking a creation or update time get the same one within a read.
    const Date now = Date::now();
    try {
      while (statement.step()) {
        auto record = fromStartupRow(statement, now);
        if (!record) continue;
        // Column 16 exists only in the unfinished form; reading it for the other statement would
        // reach past its last column.
        if (withResults) record->result = decodeResult(rawText(statement.column(16)));
        records.push_back(std::move(*record));
      }
    } catch (const std::exception&) {
      // A busy or failing step ends the read with the rows read so far.
    }
  } catch (const std::exception&) {
    // Opening, preparing or binding failed, which happens before any row is read.
    return {};
  }
  return records;
}

}  // namespace

// The job holds a shared pointer to the store, so the store outlives the work even when the caller
// lets go of it meanwhile. This needs a store already owned by a shared pointer, which make
// provides; shared_from_this throws otherwise.
template <class F>
auto ToolJobRecordStore::onExecutor(F function) {
  return executor_->perform(
      [self = shared_from_this(), function = std::move(function)]() mutable { return function(*self); });
}

std::shared_ptr<ToolJobRecordStore> ToolJobRecordStore::make(fs::path directory) {
  std::shared_ptr<ToolJobRecordStore> store(new ToolJobRecordStore(std::move(directory)));
  // Queued before the store is returned, so it stands ahead of any operation a caller can start.
  // The captured pointer keeps the store alive until the file has been opened.
  store->executor_->post([store] { store->state_->open(store->directory_, store->databaseURL_); });
  return store;
}

// The path of the file is built from the member and not from the parameter, which has been moved
// from by then. Members are initialised in the order of their declaration, so directory_ has to be
// declared before databaseURL_.
ToolJobRecordStore::ToolJobRecordStore(fs::path directory)
    : directory_(std::move(directory)),
      databaseURL_(directory_ / fileName),
      executor_(platform::async::SerialExecutor::make("ToolJobRecordStore")),
      state_(std::make_unique<State>()) {}

// Defined here because State is complete only in this file, and destroying the pointer to it needs
// the full type.
ToolJobRecordStore::~ToolJobRecordStore() = default;

// Finishes once the write has been tried. The record is moved into the job, so the caller's own
// copy plays no further part.
Task<void> ToolJobRecordStore::save(ToolJobRecord record) {
  auto job = [record = std::move(record)](ToolJobRecordStore& store) { store.state_->save(record); };
  co_await onExecutor(std::move(job));
}

Task<std::optional<ToolJobRecord>> ToolJobRecordStore::record(std::string id) {
  auto job = [id = std::move(id)](ToolJobRecordStore& store) -> std::optional<ToolJobRecord> {
    auto& state = *store.state_;
    if (!state.context) return std::nullopt;
    try {
      // Asks for no order, so if several rows share the id, which of them comes first is left
      // open. A row that does not decode gives none, just like an id that is not found.
      const auto rows = state.context->fetch(jobEntity(), {.predicate = Predicate::equal("id", id)});
      if (rows.empty()) return std::nullopt;
      return toRecord(rows.front());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  co_return co_await onExecutor(std::move(job));
}

// Joins two reads. The first takes all jobs from the index, without results; the second takes the
// unfinished ones with theirs and replaces the matching entries. With job A completed and job B
// running, A comes back without its result and B with whatever result its row has. The order of
// the first read, oldest first, is kept. Whoever needs the result of an ended job has to look it
// up by id, conversation or turn.
Task<std::vector<ToolJobRecord>> ToolJobRecordStore::allRecords() {
  co_return co_await onExecutor([](ToolJobRecordStore& store) {
    if (!store.state_->context) return std::vector<ToolJobRecord>{};
    auto records = startupRead(store.databaseURL_, false);
    // With no rows at all, the second read is spared.
    if (records.empty()) return records;
    std::unordered_map<std::string, ToolJobRecord> unfinished;
    for (auto& record : startupRead(store.databaseURL_, true)) {
      // Copied out first, as the record itself is moved into the map.
      const std::string id = record.id;
      unfinished.emplace(id, std::move(record));  // the oldest of an id wins
    }
    for (auto& record : records) {
      // Copied and not moved, because several rows with the same id would each need the found
      // record.
      if (auto found = unfinished.find(record.id); found != unfinished.end()) record = found->second;
    }
    return records;
  });
}

// Unlike allRecords this needs one read, since the statement selects the results along with the
// other columns. Jobs in one of the four terminal statuses are left out by the query itself.
Task<std::vector<ToolJobRecord>> ToolJobRecordStore::unfinishedRecords() {
  co_return co_await onExecutor([](ToolJobRecordStore& store) {
    if (!store.state_->context) return std::vector<ToolJobRecord>{};
    return startupRead(store.databaseURL_, true);
  });
}

// Goes through the framework's fetch, so ended jobs carry their results too. Oldest first.
Task<std::vector<ToolJobRecord>> ToolJobRecordStore::recordsForConversation(UUID conversationID) {
  auto job = [conversationID](ToolJobRecordStore& store) {
    return store.state_->fetch({.predicate = Predicate::equal("conversationID", conversationID.uuidString()),
                                .sortBy = {{"createdAt", SortOrder::forward}}});
  };
  co_return co_await onExecutor(std::move(job));
}

Task<std::vector<ToolJobRecord>> ToolJobRecordStore::recordsForTurn(UUID turnID) {
  auto job = [turnID](ToolJobRecordStore& store) {
    return store.state_->fetch(
        {.predicate = Predicate::equal("turnID", turnID.uuidString()), .sortBy = {{"createdAt", SortOrder::forward}}});
  };
  co_return co_await onExecutor(std::move(job));
}

Task<void> ToolJobRecordStore::deleteRecordsForConversation(UUID conversationID) {
  auto job = [conversationID](ToolJobRecordStore& store) {
    auto& state = *store.state_;
    // Without a context the id is not remembered either; there is no container then, and save
    // returns without writing.
    if (!state.context) return;
    const std::string text = conversationID.uuidString();
    // Noted before the rows are removed. Both steps belong to one job on the executor, so no save
    // can slip in between them.
    state.deletedConversationIDs.insert(text);
    state.removeAll(Predicate::equal("conversationID", text));
  };
  co_await onExecutor(std::move(job));
}

Task<void> ToolJobRecordStore::deleteRecordsForTurns(std::vector<UUID> turnIDs) {
  // An empty list finishes at once, without a job on the executor or a query over an empty set.
  if (turnIDs.empty()) co_return;
  auto job = [turnIDs = std::move(turnIDs)](ToolJobRecordStore& store) {
    auto& state = *store.state_;
    if (!state.context) return;
    for (const auto& turnID : turnIDs) state.deletedTurnIDs.insert(turnID.uuidString());
    // Jobs without a turn are ruled out explicitly and survive every deletion by turn. The ids go
    // into one predicate, so the rows of all the turns are removed by a single call.
    state.removeAll(Predicate::isNotNull("turnID") && Predicate::in("turnID", uuidTexts(turnIDs)));
  };
  co_await onExecutor(std::move(job));
}

std::string ToolJobRecordStore::outputTail(std::string_view text) {
  // Drops from the front, so the newest output survives: a text three bytes over the limit loses
  // its first three bytes.
  if (text.size() > maximumOutputTailBytes) text.remove_prefix(text.size() - maximumOutputTailBytes);
  // The cut counts bytes and may fall inside a character; the leftover bytes of a split "é", for
  // example, would be ill-formed UTF-8. The repair runs on short texts as well, since their bytes
  // may be ill-formed to begin with.
  return platform::unicode::repairUTF8(text);
}

}  // namespace kivo::provider_tool_manager

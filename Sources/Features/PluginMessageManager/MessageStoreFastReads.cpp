/*
 * Reads message rows straight from the SQLite database, either as one conversation's history or as
 * message or token counts per calendar day. Each read opens its own connection, binds its values
 * and turns the rows into messages or day totals in memory. No value means the read was not
 * completed, while an empty result means that no usable row was found. Day totals are built batch
 * by batch, with a DayStartIndex mapping each row's time to its day.
 */
#include <algorithm>
#include <span>

#include "Platform/Persistence/Connection.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "PluginMessageManager/DayStartIndex.hpp"
#include "PluginMessageManager/MessageModel.hpp"
#include "PluginMessageManager/MessageStore.hpp"

namespace kivo::plugin_message_manager {

namespace persistence = platform::persistence;
using persistence::Value;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_message::Message;

// Keeps `starts` ascending and `ends` parallel to it, so a time in a day seen before needs no
// calendar work. After the loop `lo` is the number of starts at or before `seconds`: with starts
// {100, 300} and ends {200, 400}, 350 gives lo = 2 and returns 300, while 250 gives lo = 1, lies
// past the end 200 and goes on to the calendar.
double DayStartIndex::dayStart(double seconds) {
  std::size_t lo = 0;
  std::size_t hi = starts.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (seconds >= starts[mid]) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo >= 1 && seconds < ends[lo - 1]) return starts[lo - 1];

  const auto date = Date::fromTimeIntervalSince1970(seconds);
  const double start = calendar.startOfDay(date).value_or(date).timeIntervalSince1970();
  // The end is asked of the calendar because a day with a clock change can last 23 or 25 hours;
  // 86400 seconds serve only when it gives no answer.
  const auto next = calendar.startOfDay(Date::fromTimeIntervalSince1970(start), 1);
  const double end = next ? next->timeIntervalSince1970() : start + 86400;
  // Both inserts use the same index, so each start keeps its end and the order that the search
  // relies on holds.
  starts.insert(starts.begin() + static_cast<std::ptrdiff_t>(lo), start);
  ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(lo), end);
  return start;
}

namespace {

// decodeRow reads these columns by position, from ZID at 0 to ZTHINKINGSIGNATURE at 20, so both
// must change together. json_extract raises an error on malformed JSON; the CASE turns such
// metadata into NULL and the row survives. The quotes inside the first path make the dotted name
// one key.
constexpr const char* historySQL =
    "SELECT ZID, ZCONVERSATIONID, ZTURNID, ZROLE, ZCONTENT, ZCREATEDAT, ZISERROR, ZTOOLCALLID, ZREASONINGCONTENT, "
    "ZTOOLCALLSJSON, ZINPUTTOKENCOUNT, ZOUTPUTTOKENCOUNT, ZCACHEDINPUTTOKENCOUNT, ZCACHEWRITEINPUTTOKENCOUNT, "
    "ZCACHETOTALINPUTTOKENCOUNT, ZSTOPREASON, ZRENDERKIND, "
    "CASE WHEN json_valid(ZMETADATAJSON) THEN json_extract(ZMETADATAJSON, '$.\"kivo.timelineEvent\"') END, "
    "CASE WHEN json_valid(ZMETADATAJSON) THEN json_extract(ZMETADATAJSON, '$.imageAttachments') END, "
    "CASE WHEN json_valid(ZMETADATAJSON) THEN json_extract(ZMETADATAJSON, '$.fileAttachments') END, "
    "ZTHINKINGSIGNATURE FROM ZMESSAGEMODEL WHERE ZCONVERSATIONID = ? ORDER BY ZCREATEDAT ASC";

// With the start date, one statement binds at most 1 + 500 + 200 = 701 values, below SQLite's
// long-time default limit of 999.
constexpr std::size_t maximumExcludedIDs = 500;
constexpr std::size_t conversationBatchSize = 200;

std::optional<std::string> optionalText(const persistence::Statement& statement, int column) {
  return statement.column(column).text();
}

// Integers are read at their full 64-bit width: a count above 2^31 stays what was stored.
std::int64_t integerOrZero(const persistence::Statement& statement, int column) {
  const auto value = statement.column(column);
  if (const auto integer = value.integer()) return *integer;
  // A fraction is cut off, so 12.9 gives 12.
  if (const auto real = value.real()) return static_cast<std::int64_t>(*real);
  return 0;
}

std::optional<std::int64_t> optionalInteger(const persistence::Statement& statement, int column) {
  if (statement.column(column).isNull()) return std::nullopt;
  return integerOrZero(statement, column);
}

// Gives none when the ID, conversation or role is absent or does not parse, since the message
// cannot be identified without them. An unreadable turn ID only leaves turnID empty.
std::optional<Message> decodeRow(const persistence::Statement& statement) {
  const auto idText = optionalText(statement, 0);
  const auto conversationText = optionalText(statement, 1);
  const auto roleText = optionalText(statement, 3);
  if (!idText || !conversationText || !roleText) return std::nullopt;
  const auto id = UUID::parse(*idText);
  const auto conversationID = UUID::parse(*conversationText);
  const auto role = provider_message::messageRoleFromString(*roleText);
  if (!id || !conversationID || !role) return std::nullopt;

  Message message;
  message.id = *id;
  message.conversationID = *conversationID;
  if (const auto turn = optionalText(statement, 2)) message.turnID = UUID::parse(*turn);
  message.role = *role;
  message.content = optionalText(statement, 4).value_or("");
  message.createdAt = Date::fromTimeIntervalSince1970(statement.column(5).real().value_or(0));
  message.isError = integerOrZero(statement, 6) != 0;
  message.toolCallID = optionalText(statement, 7);
  message.reasoningContent = optionalText(statement, 8);
  if (const auto calls = optionalText(statement, 9)) message.toolCalls = MessageModel::decodeToolCalls(*calls);
  message.inputTokenCount = optionalInteger(statement, 10);
  message.outputTokenCount = optionalInteger(statement, 11);
  message.cachedInputTokenCount = optionalInteger(statement, 12);
  message.cacheWriteInputTokenCount = optionalInteger(statement, 13);
  message.cacheTotalInputTokenCount = optionalInteger(statement, 14);
  message.stopReason = optionalText(statement, 15);
  message.renderKind = optionalText(statement, 16);
  // Only these three metadata keys are loaded, so the map is not the row's full metadata and must
  // not be written back as if it were.
  if (auto value = optionalText(statement, 17)) message.metadata.emplace("kivo.timelineEvent", std::move(*value));
  if (auto value = optionalText(statement, 18)) message.metadata.emplace("imageAttachments", std::move(*value));
  if (auto value = optionalText(statement, 19)) message.metadata.emplace("fileAttachments", std::move(*value));
  message.thinkingSignature = optionalText(statement, 20);
  return message;
}

std::string placeholders(std::size_t count) {
  std::string text;
  for (std::size_t index = 0; index < count; ++index) text += index == 0 ? "?" : ",?";
  return text;
}

// Fixed column names and one "?" per value: no outside text reaches the statement.
std::string statisticsSQL(bool countTokens, std::size_t excludedCount, std::optional<std::size_t> conversationCount) {
  // Values must be bound in the order of the marks: start time, excluded IDs, conversation IDs.
  // With two exclusions and one conversation the filter reads ZCREATEDAT >= ? AND ZID NOT IN (?,?)
  // AND ZCONVERSATIONID IN (?).
  std::string sql = "SELECT ";
  sql += countTokens ? "ZCREATEDAT, ZINPUTTOKENCOUNT, ZOUTPUTTOKENCOUNT" : "ZCREATEDAT";
  sql += " FROM ZMESSAGEMODEL WHERE ZCREATEDAT >= ?";
  if (excludedCount > 0) sql += " AND ZID NOT IN (" + placeholders(excludedCount) + ")";
  if (conversationCount) sql += " AND ZCONVERSATIONID IN (" + placeholders(*conversationCount) + ")";
  return sql;
}

bool isWriteAheadLogging(persistence::Connection& connection) {
  try {
    auto statement = connection.prepare("PRAGMA journal_mode");
    if (!statement.step()) return false;
    auto mode = statement.column(0).text();
    if (!mode) return false;
    return platform::unicode::lowercasedASCII(*mode) == "wal";
  } catch (const persistence::PersistenceError&) {
    return false;
  }
}

// One statement over one batch of conversations (all without a batch); none on any failure.
std::optional<DailyCountMap> batchCounts(persistence::Connection& connection, Date since,
                                         const std::vector<std::string>& sortedExcluded, bool countTokens,
                                         std::optional<std::span<const std::string>> conversations) {
  try {
    auto statement = connection.prepare(
        statisticsSQL(countTokens, sortedExcluded.size(),
                      conversations ? std::optional<std::size_t>(conversations->size()) : std::nullopt));
    int parameter = 1;
    statement.bind(parameter++, Value(since.timeIntervalSince1970()));
    for (const auto& id : sortedExcluded) statement.bind(parameter++, Value(id));
    if (conversations) {
      for (const auto& id : *conversations) statement.bind(parameter++, Value(id));
    }
    DailyCountMap counts;
    // Lives for one statement, so each batch works out its day boundaries anew. Rows may come in
    // any order, as the query does not sort them.
    DayStartIndex index{platform::foundation::Calendar::current(), {}, {}};
    while (statement.step()) {
      const double seconds = statement.column(0).real().value_or(0);
      std::int64_t n = 1;
      if (countTokens) {
        n = addDailyCount(integerOrZero(statement, 1), integerOrZero(statement, 2));
        // A row without tokens is skipped before `counts` is touched, so it does not create a day
        // with a total of 0.
        if (n < 1) continue;
      }
      auto& total = counts[Date::fromTimeIntervalSince1970(index.dayStart(seconds))];
      total = addDailyCount(total, n);
    }
    return counts;
  } catch (const persistence::PersistenceError&) {
    // Days already summed are dropped, as a partial total would look like a complete one.
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<Message>> MessageStore::fastMessages(const UUID& conversationID) {
  std::lock_guard guard(lock);
  std::vector<Message> messages;
  try {
    auto connection =
        persistence::Connection::open(databaseURL_, {persistence::OpenMode::readOnly, busyTimeout_, false});
    auto statement = connection.prepare(historySQL);
    statement.bind(1, Value(conversationID.uuidString()));
    while (statement.step()) {
      // A row that does not decode is left out and the others are still returned.
      if (auto message = decodeRow(statement)) messages.push_back(std::move(*message));
    }
  } catch (const persistence::PersistenceError&) {
    return std::nullopt;
  }
  return messages;
}

std::optional<DailyCountMap> MessageStore::fastDailyCounts(
    Date since, const std::set<std::string>& excludingMessageIDs, bool countTokens,
    const std::optional<std::vector<std::string>>& conversationIDs) {
  if (excludingMessageIDs.size() > maximumExcludedIDs) return std::nullopt;
  try {
    auto connection = persistence::Connection::open(
        databaseURL_, {persistence::OpenMode::readWrite, std::chrono::milliseconds(2000), false});
    // With write-ahead logging a reader does not block the writer; in other journal modes a long
    // count could hold up writes, so nothing is counted.
    if (!isWriteAheadLogging(connection)) return std::nullopt;
    const std::vector<std::string> sortedExcluded(excludingMessageIDs.begin(), excludingMessageIDs.end());
    // No list means all conversations, while an empty list skips the loop below and gives an empty
    // map.
    if (!conversationIDs) return batchCounts(connection, since, sortedExcluded, countTokens, std::nullopt);

    DailyCountMap total;
    const std::span<const std::string> all(*conversationIDs);
    // 450 IDs run as batches of 200, 200 and 50. The IDs must be distinct: a repeat within one
    // batch counts once, but a repeat in another batch adds that conversation's rows again.
    for (std::size_t start = 0; start < all.size(); start += conversationBatchSize) {
      const auto batch = all.subspan(start, std::min(conversationBatchSize, all.size() - start));
      const auto counts = batchCounts(connection, since, sortedExcluded, countTokens, batch);
      if (!counts) return std::nullopt;
      for (const auto& [day, count] : *counts) total[day] = addDailyCount(total[day], count);
    }
    return total;
  } catch (const persistence::PersistenceError&) {
    return std::nullopt;
  }
}

}  // namespace kivo::plugin_message_manager

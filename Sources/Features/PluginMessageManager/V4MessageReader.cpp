/*
 * Turns the rows of a legacy chat database into `Message` values, working on a temporary copy of
 * the file. The first query makes and opens that copy, and later queries reuse it until
 * `cleanup()` drops it. Conversation ids come from a scan of the message table; a conversation's
 * messages come from a second query whose rows are joined in memory with a cached map of image
 * attachments. A failed copy, open or table read throws, while a single row that cannot be decoded
 * is skipped.
 */
#include "PluginMessageManager/V4MessageReader.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Persistence/DatabaseSnapshot.hpp"
#include "Platform/Persistence/EntitySchema.hpp"
#include "Platform/Persistence/PersistenceError.hpp"
#include "Platform/Persistence/StoredValueDecoding.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

namespace kivo::plugin_message_manager {

namespace fs = std::filesystem;
namespace persistence = platform::persistence;
using platform::foundation::UUID;
using platform::log::pub;
using provider_message::Message;
using provider_message::MessageImageAttachment;
using provider_message::MessageMetadata;
using provider_message::MessageToolCall;
using provider_message::MessageToolResult;
using provider_message::UserImageAttachment;

namespace {

// Covers the listed kinds in the switch; the last return is reached only for a value outside the
// enum.
std::string describe(V4MessageReaderError::Kind kind) {
  switch (kind) {
    case V4MessageReaderError::Kind::snapshotCopyFailed:
      return "snapshotCopyFailed";
    case V4MessageReaderError::Kind::openFailed:
      return "openFailed";
    case V4MessageReaderError::Kind::legacyDataNotFound:
      return "legacyDataNotFound";
  }
  return "legacyDataNotFound";
}

// The legacy message record's attributes in declaration order.
const std::vector<persistence::StoredColumn>& messageColumns() {
  // The position of an entry is its index in the rows that `makeMessage` reads: role is `row[2]`,
  // reasoningContent is `row[13]`. Inserting or moving an entry means renumbering those accesses.
  // An entry marked false may be absent from the file.
  static const std::vector<persistence::StoredColumn> columns = {
      {"id"},
      {"conversationId"},
      {"role"},
      {"content"},
      {"timestamp"},
      {"providerId", false},
      {"modelName", false},
      {"isError", false},
      {"rawErrorDetail", false},
      {"renderKind", false},
      {"metadataJSON", false},
      {"toolCallsJSON", false},
      {"toolCallID", false},
      {"reasoningContent", false},
  };
  return columns;
}

// All or nothing: `{"a":"x","b":1}` gives an empty map, because one value that is not a string
// discards the rest. Malformed text gives the same result, since `parse` is called with exceptions
// turned off.
MessageMetadata decodeMetadata(const std::string& text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  MessageMetadata metadata;
  for (const auto& [key, value] : parsed.items()) {
    if (!value.is_string()) return {};
    metadata.emplace(key, value.get<std::string>());
  }
  return metadata;
}

// Builds a message from one row laid out as in `messageColumns()`. It returns nothing when the
// role is unknown or an id, the conversation id or the timestamp cannot be decoded, so the caller
// drops that row and keeps the others.
std::optional<Message> makeMessage(const std::vector<persistence::Value>& row,
                                   const std::vector<UserImageAttachment>& attachments) {
  const auto roleText = row[2].text();
  if (!roleText) return std::nullopt;
  const auto role = provider_message::messageRoleFromString(*roleText);
  if (!role) return std::nullopt;
  const auto id = persistence::decodeStoredUUID(row[0]);
  const auto conversationID = persistence::decodeStoredUUID(row[1]);
  const auto timestamp = persistence::decodeStoredDate(row[4]);
  if (!id || !conversationID || !timestamp) return std::nullopt;

  Message message;
  message.id = *id;
  message.conversationID = *conversationID;
  message.role = *role;
  // NULL content becomes an empty string instead of rejecting the row.
  message.content = row[3].text().value_or("");
  message.createdAt = *timestamp;
  if (const auto metadata = row[10].text(); metadata && !metadata->empty())
    message.metadata = decodeMetadata(*metadata);
  // Runs after the stored metadata is decoded, so the keys written for attachments replace stored
  // entries of the same name and survive when the stored metadata is unusable.
  if (!attachments.empty()) {
    for (auto& [key, value] : provider_message::UserAttachmentMetadata::encodeImageAttachments(attachments)) {
      message.metadata[key] = value;
    }
  }
  // A tool-call list that cannot be decoded leaves the message without tool calls; the message
  // itself is still returned.
  if (const auto calls = row[11].text()) message.toolCalls = V4MessageReader::decodeToolCalls(*calls);
  message.isError = persistence::decodeStoredBool(row[7]).value_or(false);
  message.providerID = row[5].text();
  message.modelName = row[6].text();
  message.rawErrorDetail = row[8].text();
  message.renderKind = row[9].text();
  message.toolCallID = row[12].text();
  message.reasoningContent = row[13].text();
  return message;
}

// The conversation's rows of the message table, by (timestamp, id), with the columns of
// `messageColumns()` in order. The column names come from that fixed list, checked against the file's
// own columns (a missing optional one reads as NULL); the conversation id is a bound parameter, in
// both stored forms of an id (16 bytes and text).
std::vector<std::vector<persistence::Value>> conversationRows(persistence::Connection& connection,
                                                              const UUID& conversationID) {
  const auto available = connection.tableColumns("ZCHATMESSAGEENTITY");
  // An empty column list is taken to mean that the table does not exist.
  if (available.empty()) throw persistence::StoredLayoutError("no table ZCHATMESSAGEENTITY");
  const auto has = [&](const std::string& column) {
    return std::find(available.begin(), available.end(), column) != available.end();
  };
  std::string sql = "SELECT ";
  bool first = true;
  // Each entry adds exactly one result column, which keeps the indices fixed. In a file without
  // the providerId column the sixth item is the literal NULL, so `row[5]` reads as NULL and
  // modelName stays at `row[6]`.
  for (const auto& column : messageColumns()) {
    const auto name = persistence::columnName(column.attribute);
    if (!has(name) && column.isRequired) throw persistence::StoredLayoutError("missing column " + name);
    sql += first ? "" : ", ";
    sql += has(name) ? persistence::quoteIdentifier(name) : std::string("NULL");
    first = false;
  }
  sql += " FROM ZCHATMESSAGEENTITY WHERE ZCONVERSATIONID = ? OR ZCONVERSATIONID = ? ORDER BY ZTIMESTAMP, ZID";
  auto statement = connection.prepare(sql);
  const auto& bytes = conversationID.bytes();
  // Parameter 1 is the 16-byte form and parameter 2 the text form. SQLite does not treat a blob
  // and a text as equal, so one comparison would miss rows stored in the other form.
  statement.bind(1, persistence::Value(persistence::Blob(bytes.begin(), bytes.end())));
  statement.bind(2, persistence::Value(conversationID.uuidString()));
  std::vector<std::vector<persistence::Value>> rows;
  while (statement.step()) {
    std::vector<persistence::Value> row;
    for (int column = 0; column < statement.columnCount(); ++column) row.push_back(statement.column(column));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A missing key and an explicit null both give no value. `object` has to be a JSON object.
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();  // throws for a wrong type
}

}  // namespace

// The message reads like `openFailed(disk error)` when there is an underlying text, and just
// `legacyDataNotFound` when there is none.
V4MessageReaderError::V4MessageReaderError(Kind kind, const std::string& underlying)
    : std::runtime_error(underlying.empty() ? describe(kind) : describe(kind) + "(" + underlying + ")"),
      kind_(kind),
      underlying_(underlying) {}

// Pairs the copied files with the connection that reads them. Members are destroyed in reverse
// order, so the connection goes before `copy`.
struct V4MessageReader::Snapshot {
  persistence::DatabaseSnapshot copy;
  persistence::Connection connection;
};

const platform::log::Logger& V4MessageReader::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "message.v4-reader");
  return instance;
}

// `perform` calls `shared_from_this()`, which needs a reader owned by a `shared_ptr`; this creates
// one.
std::shared_ptr<V4MessageReader> V4MessageReader::make(std::optional<fs::path> sourceRootDirectory) {
  return std::make_shared<V4MessageReader>(std::move(sourceRootDirectory));
}

V4MessageReader::V4MessageReader(std::optional<fs::path> sourceRootDirectory)
    : sourceRootDirectory_(std::move(sourceRootDirectory)),
      executor_(platform::async::SerialExecutor::make("com.vorlane.kivo.message-v4-reader")) {}

// Removes the temporary files when no caller did. After an explicit `cleanup()` there is nothing
// left to do.
V4MessageReader::~V4MessageReader() { cleanup(); }

bool V4MessageReader::hasLegacyData() const {
  if (!sourceRootDirectory_) return false;
  std::error_code error;
  // The overload with an error code returns false for an unreadable path instead of throwing.
  return fs::is_regular_file(*sourceRootDirectory_ / "Core" / "Kivo.db", error);
}

// Returns the open copy, making it on first use. `snapshot_` is set only once both copying and
// opening have succeeded, so after a failure the next call starts again from the source file.
V4MessageReader::Snapshot& V4MessageReader::openSnapshot() {
  if (snapshot_) return *snapshot_;
  using Kind = V4MessageReaderError::Kind;
  if (!hasLegacyData()) throw V4MessageReaderError(Kind::legacyDataNotFound, "");
  const fs::path database = *sourceRootDirectory_ / "Core" / "Kivo.db";
  std::optional<persistence::DatabaseSnapshot> copy;
  try {
    copy = persistence::DatabaseSnapshot::copy(database, "kivo_v4_message_migration_");
  } catch (const fs::filesystem_error& error) {
    throw V4MessageReaderError(Kind::snapshotCopyFailed, error.what());
  }
  try {
    auto connection = copy->open();
    // `open()` has to come before the move. If it throws, `copy` still holds its value and the
    // handler below can delete the files.
    snapshot_ = std::make_unique<Snapshot>(Snapshot{std::move(*copy), std::move(connection)});
  } catch (const persistence::PersistenceError& error) {
    copy->remove();
    throw V4MessageReaderError(Kind::openFailed, error.what());
  }
  return *snapshot_;
}

// Collects the ids in a set, since the table holds one row per message: five messages in two
// conversations give two ids. Ids that cannot be decoded are skipped.
std::vector<UUID> V4MessageReader::conversationIDs() {
  Snapshot& snapshot = openSnapshot();
  std::vector<std::vector<persistence::Value>> rows;
  try {
    rows = persistence::readEntityRows(snapshot.connection, "ChatMessageEntity", {{"conversationId"}});
  } catch (const std::exception& error) {
    logger().error(pub(t()), "读取 v4 会话 id 列表失败：", pub(error.what()));
    throw;
  }
  std::set<UUID> ids;
  for (const auto& row : rows) {
    if (const auto id = persistence::decodeStoredUUID(row[0])) ids.insert(*id);
  }
  return {ids.begin(), ids.end()};
}

// Groups the attachments of the whole table by message, so later conversations need no further
// read. `openSnapshot()` must have run first, because `snapshot_` is dereferenced here without a
// check.
const std::unordered_map<UUID, std::vector<UserImageAttachment>>& V4MessageReader::loadAttachmentsByMessageID() {
  if (attachmentsByMessageID_) return *attachmentsByMessageID_;
  std::unordered_map<UUID, std::vector<UserImageAttachment>> map;
  std::vector<std::vector<persistence::Value>> rows;
  try {
    rows = persistence::readEntityRows(snapshot_->connection, "ImageAttachmentEntity",
                                       {{"id"}, {"messageId", false}, {"data"}, {"mimeType"}});
  } catch (const std::exception& error) {
    // Messages without the images they had would be imported for good: the read fails instead, and
    // the next query tries again.
    logger().error(pub(t()), "读取 v4 图片附件失败：", pub(error.what()));
    throw;
  }
  for (const auto& row : rows) {
    const auto messageID = persistence::decodeStoredUUID(row[1]);
    const auto id = persistence::decodeStoredUUID(row[0]);
    // Without a message id the image cannot be assigned to a message, and without its own id it
    // cannot be built.
    if (!messageID || !id) continue;
    // A value that is not a blob gives a null pointer, and the attachment is kept with empty data.
    const auto* data = row[2].blob();
    map[*messageID].push_back(UserImageAttachment{*id, row[3].text().value_or(""),
                                                  data ? platform::foundation::base64Encode(*data) : std::string(),
                                                  std::nullopt});
  }
  // The cache is filled only after the full read, so a failed read is never remembered as "no
  // attachments".
  attachmentsByMessageID_ = std::move(map);
  return *attachmentsByMessageID_;
}

std::vector<Message> V4MessageReader::messages(const UUID& conversationID) {
  // Opening comes first because `loadAttachmentsByMessageID()` relies on `snapshot_`. The map it
  // returns by reference is the member cache, which stays valid until `cleanup()`.
  Snapshot& snapshot = openSnapshot();
  const auto& attachments = loadAttachmentsByMessageID();
  std::vector<std::vector<persistence::Value>> rows;
  try {
    rows = conversationRows(snapshot.connection, conversationID);
  } catch (const std::exception& error) {
    logger().error(pub(t()), "读取 v4 历史消息失败：", pub(error.what()));
    throw;
  }
  // A lasting empty list lets the conditional below yield a reference in both cases, without
  // copying attachments.
  static const std::vector<UserImageAttachment> none;
  std::vector<Message> messages;
  for (const auto& row : rows) {
    const auto id = persistence::decodeStoredUUID(row[0]);
    // A row whose id cannot be decoded finds no attachments here and is then rejected by
    // `makeMessage`.
    const auto found = id ? attachments.find(*id) : attachments.end();
    if (auto message = makeMessage(row, found == attachments.end() ? none : found->second)) {
      messages.push_back(std::move(*message));
    }
  }
  return messages;
}

// One malformed call discards the whole list: `[{"id":"1","name":"ls"}]` gives none because
// `at("arguments")` throws. The text `[]` gives an empty list, which differs from none.
std::optional<std::vector<MessageToolCall>> V4MessageReader::decodeToolCalls(const std::string& text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  try {
    std::vector<MessageToolCall> calls;
    for (const auto& element : parsed) {
      MessageToolCall call;
      call.id = element.at("id").get<std::string>();
      call.name = element.at("name").get<std::string>();
      call.arguments = element.at("arguments").get<std::string>();
      call.displayDescription = optionalString(element, "displayDescription");
      // A call without a result, or with a null one, is valid. If a result is present, its content
      // is required, while a missing or null duration or isError leaves the default of
      // `MessageToolResult`.
      if (const auto result = element.find("result"); result != element.end() && !result->is_null()) {
        MessageToolResult converted;
        converted.content = result->at("content").get<std::string>();
        if (const auto duration = result->find("duration"); duration != result->end() && !duration->is_null()) {
          converted.duration = duration->get<double>();
        }
        if (const auto isError = result->find("isError"); isError != result->end() && !isError->is_null()) {
          converted.isError = isError->get<bool>();
        }
        if (const auto images = result->find("imageAttachments"); images != result->end() && !images->is_null()) {
          // `get_ref` throws when the value is not an array, so a wrongly typed image list also
          // ends in the handler below.
          for (const auto& image : images->get_ref<const nlohmann::json::array_t&>()) {
            converted.imageAttachments.push_back(MessageImageAttachment{image.at("base64Data").get<std::string>(),
                                                                        image.at("mimeType").get<std::string>()});
          }
        }
        call.result = std::move(converted);
      }
      calls.push_back(std::move(call));
    }
    return calls;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Returns the reader to its unopened state, so a later query makes a fresh copy. Calling it twice
// is harmless, as the second call finds no snapshot.
void V4MessageReader::cleanup() {
  attachmentsByMessageID_.reset();
  auto snapshot = std::move(snapshot_);
  if (snapshot) {
    // Taken as a separate value because `reset()` destroys the struct that holds the original, and
    // `remove()` is still needed afterwards.
    const persistence::DatabaseSnapshot copy = snapshot->copy;
    snapshot.reset();  // closes the connection before the files go
    copy.remove();
  }
}

}  // namespace kivo::plugin_message_manager

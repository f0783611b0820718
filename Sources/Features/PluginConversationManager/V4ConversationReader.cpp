/*
 * Turns the earlier database's rows into conversation summaries, working on a private copy. The
 * first read checks for the database, copies it and opens the copy; later reads reuse that
 * snapshot, so they see the data as it was when copied. Rows are then decoded one by one, and
 * those lacking an essential value are counted instead of stopping the read. The snapshot outlives
 * a read, even a failed one, so cleanupSnapshot is to be called once reading is done.
 */
#include "PluginConversationManager/V4ConversationReader.hpp"

#include <system_error>

#include "Platform/Persistence/DatabaseSnapshot.hpp"
#include "Platform/Persistence/PersistenceError.hpp"
#include "Platform/Persistence/StoredValueDecoding.hpp"

namespace kivo::plugin_conversation_manager {

namespace fs = std::filesystem;
namespace persistence = platform::persistence;
using platform::log::pub;
using provider_conversation::ConversationSummary;

namespace {

std::string describe(V4ConversationReaderError::Kind kind) {
  switch (kind) {
    case V4ConversationReaderError::Kind::snapshotCopyFailed:
      return "snapshotCopyFailed";
    case V4ConversationReaderError::Kind::openFailed:
      return "openFailed";
    case V4ConversationReaderError::Kind::legacyDataNotFound:
      return "legacyDataNotFound";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can still warn when a new kind is not handled.
  return "legacyDataNotFound";
}

// The legacy `Conversation` record's fields in declaration order, as the reader asks for them.
const std::vector<persistence::StoredColumn>& conversationColumns() {
  // The order is a contract with summaryFromRow, which picks values by position: createdAt is
  // row[4], chatMode is row[8]. A column inserted in the middle shifts the indexes after it.
  static const std::vector<persistence::StoredColumn> columns = {
      {"id"},
      {"projectId", false},
      {"title"},
      {"preview"},
      {"createdAt"},
      {"updatedAt"},
      {"providerId", false},
      {"model", false},
      {"chatMode", false},
      {"verbosity", false},
      {"languagePreference", false},
  };
  return columns;
}

std::optional<ConversationSummary> summaryFromRow(const std::vector<persistence::Value>& row) {
  auto id = persistence::decodeStoredUUID(row[0]);
  auto createdAt = persistence::decodeStoredDate(row[4]);
  auto updatedAt = persistence::decodeStoredDate(row[5]);
  // Id and both dates are essential; without one of them the row counts as unreadable. The other
  // fields may be absent.
  if (!id || !createdAt || !updatedAt) return std::nullopt;
  auto parse = [](const persistence::Value& value, auto parser) -> decltype(parser(std::string_view())) {
    auto text = value.text();
    if (!text) return std::nullopt;
    return parser(*text);
  };
  ConversationSummary::Parameters parameters;
  parameters.id = *id;
  parameters.projectPath = row[1].text();
  parameters.title = row[2].text();
  parameters.preview = row[3].text().value_or("");
  parameters.createdAt = *createdAt;
  parameters.updatedAt = *updatedAt;
  // The columns read include no time of the last message, so the update time takes its place.
  parameters.lastMessageAt = *updatedAt;
  parameters.providerID = row[6].text();
  parameters.modelName = row[7].text();
  parameters.automationLevel = parse(row[8], provider_conversation::automationLevelFromString);
  parameters.verbosity = parse(row[9], provider_conversation::responseVerbosityFromString);
  parameters.language = parse(row[10], provider_conversation::conversationLanguageFromString);
  return ConversationSummary::make(std::move(parameters));
}

}  // namespace

// The message joins kind and cause, as in "openFailed(some text)"; with an empty cause it is the
// kind's name alone.
V4ConversationReaderError::V4ConversationReaderError(Kind kind, const std::string& underlying)
    : std::runtime_error(underlying.empty() ? describe(kind) : describe(kind) + "(" + underlying + ")"),
      kind_(kind),
      underlying_(underlying) {}

// Members are destroyed in reverse order, so the connection closes before the copy object goes.
struct V4ConversationReader::Snapshot {
  persistence::DatabaseSnapshot copy;
  persistence::Connection connection;
};

const platform::log::Logger& V4ConversationReader::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "conversation.v4-reader");
  return instance;
}

// The reader must be owned by a shared pointer, because perform calls shared_from_this.
std::shared_ptr<V4ConversationReader> V4ConversationReader::make(std::optional<fs::path> sourceRootDirectory) {
  return std::make_shared<V4ConversationReader>(std::move(sourceRootDirectory));
}

V4ConversationReader::V4ConversationReader(std::optional<fs::path> sourceRootDirectory)
    : sourceRootDirectory_(std::move(sourceRootDirectory)),
      executor_(platform::async::SerialExecutor::make("com.vorlane.kivo.conversation-v4-reader")) {}

// Defaulted here, where Snapshot is complete, as the unique_ptr to it requires.
V4ConversationReader::~V4ConversationReader() = default;

std::optional<fs::path> V4ConversationReader::legacyRootDirectory(const fs::path& dataRoot) {
  fs::path root = dataRoot;
  // Without this step "/data/current/" would have "/data/current" as its parent. Stripped first,
  // it leads to "/data/db_production_v4", the same as without the separator.
  if (!root.has_filename()) root = root.parent_path();  // a trailing separator
  const fs::path candidate = root.parent_path() / "db_production_v4";
  std::error_code error;
  // The link itself is examined, not its target, so a dangling link still counts as present. A
  // lookup that fails counts as absent.
  if (!fs::exists(fs::symlink_status(candidate, error))) return std::nullopt;
  return candidate;
}

bool V4ConversationReader::hasLegacyData() const {
  if (!sourceRootDirectory_) return false;
  // The error code form does not throw; a failed lookup reads as no data, which openSnapshot
  // reports as legacyDataNotFound.
  std::error_code error;
  return fs::exists(*sourceRootDirectory_ / "Core" / "Kivo.db", error);
}

V4ConversationReader::Snapshot& V4ConversationReader::openSnapshot() {
  if (snapshot_) return *snapshot_;
  using Kind = V4ConversationReaderError::Kind;
  if (!hasLegacyData()) throw V4ConversationReaderError(Kind::legacyDataNotFound, "");
  const fs::path database = *sourceRootDirectory_ / "Core" / "Kivo.db";
  std::optional<persistence::DatabaseSnapshot> copy;
  try {
    copy = persistence::DatabaseSnapshot::copy(database, "kivo_v4_conversation_migration_");
  } catch (const fs::filesystem_error& error) {
    throw V4ConversationReaderError(Kind::snapshotCopyFailed, error.what());
  }
  try {
    auto connection = copy->open();
    // The member is set only once the copy has been opened. After a failure it stays null and the
    // copied files are removed, so the next call starts afresh.
    snapshot_ = std::make_unique<Snapshot>(Snapshot{std::move(*copy), std::move(connection)});
  } catch (const persistence::PersistenceError& error) {
    copy->remove();
    throw V4ConversationReaderError(Kind::openFailed, error.what());
  }
  return *snapshot_;
}

V4ConversationReader::ReadResult V4ConversationReader::readConversations() {
  Snapshot& snapshot = openSnapshot();
  std::vector<std::vector<persistence::Value>> rows;
  try {
    rows = persistence::readEntityRows(snapshot.connection, "Conversation", conversationColumns(), {"createdAt"});
  } catch (const std::exception& error) {
    logger().error(pub(t()), "读取 v4 历史会话失败：", pub(error.what()));
    throw;
  }
  ReadResult result;
  for (const auto& row : rows) {
    if (auto summary = summaryFromRow(row)) {
      result.conversations.push_back(std::move(*summary));
    } else {
      ++result.unreadableRowCount;
    }
  }
  if (result.unreadableRowCount > 0) {
    logger().error(pub(t()), "v4 历史会话中有 ", pub(static_cast<unsigned long long>(result.unreadableRowCount)),
                   " 条无法读取，已跳过");
  }
  return result;
}

void V4ConversationReader::cleanupSnapshot() {
  // Emptying the member first makes a second call do nothing and a later read take a new copy. The
  // copy object is duplicated below because resetting the snapshot destroys the original, which is
  // still needed to remove the files.
  auto snapshot = std::move(snapshot_);
  if (snapshot) {
    const persistence::DatabaseSnapshot copy = snapshot->copy;
    snapshot.reset();  // closes the connection before the files go
    copy.remove();
  }
}

}  // namespace kivo::plugin_conversation_manager

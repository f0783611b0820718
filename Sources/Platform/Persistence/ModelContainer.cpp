#include "Platform/Persistence/ModelContainer.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Persistence/PersistenceError.hpp"

namespace kivo::platform::persistence {

namespace {

std::string columnType(AttributeType type) {
  switch (type) {
    case AttributeType::text:
      return "TEXT";
    case AttributeType::real:
      return "REAL";
    case AttributeType::integer:
      return "INTEGER";
    case AttributeType::blob:
      return "BLOB";
  }
  return "BLOB";
}

// The literal of a declared default (program text: integers and reals only are declared).
std::string defaultClause(const Value& value) {
  if (auto integer = value.integer()) return " DEFAULT " + std::to_string(*integer);
  if (auto real = value.real()) return " DEFAULT " + std::to_string(*real);
  return "";
}

std::string columnDefinition(const Attribute& attribute) {
  return quoteIdentifier(columnName(attribute.name)) + " " + columnType(attribute.type) +
         defaultClause(attribute.defaultValue);
}

bool containsIgnoringCase(const std::vector<std::string>& names, const std::string& name) {
  auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  const std::string wanted = lower(name);
  return std::any_of(names.begin(), names.end(), [&](const std::string& item) { return lower(item) == wanted; });
}

// Statements that bring the file's table of `entity` to the entity's layout; empty when it has it.
std::vector<std::string> schemaStatements(Connection& connection, const EntitySchema& entity) {
  const auto existing = connection.tableColumns(entity.tableName());
  if (existing.empty()) {
    std::string sql = "CREATE TABLE " + quoteIdentifier(entity.tableName()) +
                      " (\"Z_PK\" INTEGER PRIMARY KEY, \"Z_ENT\" INTEGER, \"Z_OPT\" INTEGER";
    for (const auto& attribute : entity.attributes()) sql += ", " + columnDefinition(attribute);
    return {sql + ")"};
  }
  std::vector<std::string> statements;
  for (const auto& attribute : entity.attributes()) {
    if (!containsIgnoringCase(existing, columnName(attribute.name))) {
      statements.push_back("ALTER TABLE " + quoteIdentifier(entity.tableName()) + " ADD COLUMN " +
                           columnDefinition(attribute));
    }
  }
  return statements;
}

const EntitySchema& entityNamed(const Schema& schema, std::string_view name) {
  for (const auto& entity : schema.entities) {
    if (entity.name() == name) return entity;
  }
  throw std::invalid_argument("the schema has no entity " + std::string(name));
}

// The statement that creates `index` when the file lacks it; empty when it has it.
std::string indexStatement(Connection& connection, const Schema& schema, const IndexSchema& index) {
  auto existing = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
  existing.bind(1, Value(index.name));
  if (existing.step()) return {};
  const auto& entity = entityNamed(schema, index.entity);
  for (const auto& attribute : index.descending) {
    if (std::find(index.attributes.begin(), index.attributes.end(), attribute) == index.attributes.end())
      throw std::invalid_argument("the index " + index.name + " orders " + attribute + ", which it does not hold");
  }
  std::string sql = std::string(index.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " IF NOT EXISTS " +
                    quoteIdentifier(index.name) + " ON " + quoteIdentifier(entity.tableName()) + " (";
  for (std::size_t position = 0; position < index.attributes.size(); ++position) {
    if (position > 0) sql += ", ";
    const auto& attribute = index.attributes[position];
    sql += entity.quotedColumn(attribute);
    if (std::find(index.descending.begin(), index.descending.end(), attribute) != index.descending.end()) sql += " DESC";
  }
  sql += ")";
  if (!index.condition.empty()) sql += " WHERE " + index.condition;
  return sql;
}

// Every statement that brings the file to the schema: tables first, then their indexes.
std::vector<std::string> layoutStatements(Connection& connection, const Schema& schema) {
  std::vector<std::string> statements;
  for (const auto& entity : schema.entities) {
    for (auto& statement : schemaStatements(connection, entity)) statements.push_back(std::move(statement));
  }
  for (const auto& index : schema.indexes) {
    if (auto statement = indexStatement(connection, schema, index); !statement.empty()) {
      statements.push_back(std::move(statement));
    }
  }
  return statements;
}

void prepareTables(Connection& connection, const Schema& schema) {
  if (layoutStatements(connection, schema).empty()) return;  // the usual open: no write lock taken
  connection.beginImmediate();
  try {
    // Looked at again under the lock: another process may have done it meanwhile. A new file gets
    // its tables and indexes in this one transaction.
    for (const auto& statement : layoutStatements(connection, schema)) connection.executeOnce(statement);
    connection.commit();
  } catch (...) {
    connection.rollback();
    throw;
  }
}

}  // namespace

ModelContainer::ModelContainer(std::filesystem::path url, Schema schema, const ContainerOptions& options,
                               Connection connection)
    : url_(std::move(url)), schema_(std::move(schema)), options_(options), connection_(std::move(connection)) {}

ModelContainer::~ModelContainer() = default;

void makeStoreFilePrivate(const std::filesystem::path& file) noexcept {
  namespace fs = std::filesystem;
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor >= 0) ::close(descriptor);
  try {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      fs::path companion = file;
      companion += suffix;
      if (fs::is_regular_file(fs::symlink_status(companion, ignored))) {
        fs::permissions(companion, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
      }
    }
  } catch (...) {
    // The opening decides what becomes of the store.
  }
}

std::shared_ptr<ModelContainer> ModelContainer::open(const std::filesystem::path& url, Schema schema,
                                                     const ContainerOptions& options) {
  // Every store holds what the user and the agent wrote.
  if (!url.empty() && url != ":memory:") makeStoreFilePrivate(url);
  ConnectionOptions connectionOptions;
  connectionOptions.mode = OpenMode::readWriteCreate;
  connectionOptions.busyTimeout = options.busyTimeout;
  connectionOptions.writeAheadLog = true;
  auto connection = Connection::open(url, connectionOptions);
  if (options.secureDelete) connection.executeOnce("PRAGMA secure_delete=ON");
  prepareTables(connection, schema);
  return std::shared_ptr<ModelContainer>(new ModelContainer(url, std::move(schema), options, std::move(connection)));
}

const EntitySchema& ModelContainer::entity(std::string_view name) const { return entityNamed(schema_, name); }

int ModelContainer::entityNumber(const EntitySchema& entity) const {
  for (std::size_t index = 0; index < schema_.entities.size(); ++index) {
    if (schema_.entities[index] == entity) return static_cast<int>(index + 1);
  }
  throw std::invalid_argument("the schema has no entity " + entity.name());
}

Connection ModelContainer::openConnection(OpenMode mode) const {
  ConnectionOptions connectionOptions;
  connectionOptions.mode = mode;
  connectionOptions.busyTimeout = options_.busyTimeout;
  connectionOptions.writeAheadLog = true;
  return Connection::open(url_, connectionOptions);
}

std::string ModelContainer::journalMode() { return connection_.journalMode(); }

std::int64_t ModelContainer::dataVersion() {
  auto statement = connection_.prepare("PRAGMA data_version");
  if (!statement.step()) throw PersistenceError(SQLITE_ERROR, "PRAGMA data_version gave no row");
  return statement.column(0).integer().value_or(0);
}

}  // namespace kivo::platform::persistence

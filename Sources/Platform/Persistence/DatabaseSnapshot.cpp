#include "Platform/Persistence/DatabaseSnapshot.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Persistence/EntitySchema.hpp"

namespace kivo::platform::persistence {

namespace fs = std::filesystem;

DatabaseSnapshot DatabaseSnapshot::copy(const fs::path& database, std::string_view directoryPrefix) {
  const fs::path directory =
      paths::temporaryDirectory() / (std::string(directoryPrefix) + foundation::UUID::random().uuidString());
  const fs::path copied = directory / database.filename();
  try {
    paths::createDirectories(directory);
    for (const char* suffix : {"", "-shm", "-wal"}) {
      fs::path source = database;
      source += suffix;
      std::error_code missing;
      if (!fs::exists(source, missing)) {
        if (*suffix == '\0') {
          throw fs::filesystem_error("cannot copy database", source,
                                     missing ? missing : std::make_error_code(std::errc::no_such_file_or_directory));
        }
        continue;
      }
      fs::path target = copied;
      target += suffix;
      fs::copy_file(source, target, fs::copy_options::none);
    }
  } catch (const fs::filesystem_error&) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    throw;
  }
  return DatabaseSnapshot(directory, copied);
}

Connection DatabaseSnapshot::open(std::chrono::milliseconds busyTimeout) const {
  ConnectionOptions options;
  options.mode = OpenMode::readWrite;
  options.busyTimeout = busyTimeout;
  options.writeAheadLog = false;
  return Connection::open(database_, options);
}

void DatabaseSnapshot::remove() const noexcept {
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

namespace {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The file's own spelling of a column, found regardless of case (as SQLite compares names).
std::optional<std::string> findColumn(const std::vector<std::string>& columns, const std::string& wanted) {
  const std::string key = lower(wanted);
  for (const auto& column : columns) {
    if (lower(column) == key) return column;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::vector<Value>> readEntityRows(Connection& connection, std::string_view entityName,
                                               const std::vector<StoredColumn>& columns,
                                               const std::vector<std::string>& orderByAttributes) {
  const std::string table = tableName(entityName);
  const auto existing = connection.tableColumns(table);
  if (existing.empty()) throw StoredLayoutError("no table " + table + " in the database");

  std::vector<std::optional<std::string>> selected;
  for (const auto& column : columns) {
    auto found = findColumn(existing, columnName(column.attribute));
    if (!found && column.isRequired) {
      throw StoredLayoutError("table " + table + " has no column " + columnName(column.attribute));
    }
    selected.push_back(std::move(found));
  }
  std::string sql = "SELECT ";
  bool first = true;
  for (const auto& column : selected) {
    if (!first) sql += ", ";
    first = false;
    sql += column ? quoteIdentifier(*column) : std::string("NULL");
  }
  if (selected.empty()) sql += "1";
  sql += " FROM " + quoteIdentifier(table);
  first = true;
  for (const auto& attribute : orderByAttributes) {
    auto found = findColumn(existing, columnName(attribute));
    if (!found) throw StoredLayoutError("table " + table + " has no column " + columnName(attribute));
    sql += first ? " ORDER BY " : ", ";
    sql += quoteIdentifier(*found) + " ASC";
    first = false;
  }

  auto statement = connection.prepare(sql);
  std::vector<std::vector<Value>> rows;
  while (statement.step()) {
    std::vector<Value> row;
    row.reserve(columns.size());
    for (std::size_t index = 0; index < columns.size(); ++index)
      row.push_back(statement.column(static_cast<int>(index)));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kivo::platform::persistence

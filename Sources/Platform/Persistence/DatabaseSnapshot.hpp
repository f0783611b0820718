#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/Value.hpp"

namespace kivo::platform::persistence {

// A private copy of a database that another program version owns: the file and those of its "-shm"
// and "-wal" companions that exist, copied under their own names into a new directory
// "<prefix><UUID>" in the user's private temporary directory. The source is only ever read, by the
// copy; everything else works on the copy.
class DatabaseSnapshot {
 public:
  // Throws std::filesystem::filesystem_error for the failing file operation; a partial copy is
  // removed first.
  static DatabaseSnapshot copy(const std::filesystem::path& database, std::string_view directoryPrefix);

  const std::filesystem::path& directory() const noexcept { return directory_; }
  // The copied database file.
  const std::filesystem::path& database() const noexcept { return database_; }

  // Opens the copy with write access, so that SQLite can apply the copied log; the journal mode is
  // left as the file has it. Throws PersistenceError.
  Connection open(std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(5000)) const;

  // Deletes the directory with the copy; failures are ignored.
  void remove() const noexcept;

 private:
  DatabaseSnapshot(std::filesystem::path directory, std::filesystem::path database)
      : directory_(std::move(directory)), database_(std::move(database)) {}

  std::filesystem::path directory_;
  std::filesystem::path database_;
};

// One attribute a reader wants from a table written by another program version.
struct StoredColumn {
  std::string attribute;
  bool isRequired = true;
};

// The layout of a table does not have what a reader needs (no table, or a required column missing).
class StoredLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every row of the entity's table ("Z" + entity name in upper case) in a database of that layout,
// with the columns of the requested attributes ("Z" + attribute in upper case) in request order,
// sorted ascending by the given attributes. The file's own column names are looked up, never
// assumed: a missing required column (or table) throws StoredLayoutError, a missing optional column
// reads as NULL. SQL errors throw PersistenceError.
std::vector<std::vector<Value>> readEntityRows(Connection& connection, std::string_view entityName,
                                               const std::vector<StoredColumn>& columns,
                                               const std::vector<std::string>& orderByAttributes = {});

}  // namespace kivo::platform::persistence

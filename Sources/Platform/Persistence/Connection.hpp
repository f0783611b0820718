#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Persistence/Statement.hpp"

namespace kivo::platform::persistence {

enum class OpenMode { readOnly, readWrite, readWriteCreate };

struct ConnectionOptions {
  OpenMode mode = OpenMode::readWriteCreate;
  // How long a statement waits for a lock that another connection or process holds before it fails
  // with a busy error. Several server processes share the store files, so every connection has one.
  std::chrono::milliseconds busyTimeout{5000};
  // Switches the database to write-ahead logging (readers and one writer at a time, across
  // processes) with synchronous=NORMAL: a commit is in the log when it returns, so it survives the
  // process being killed, and the log is flushed to disk at checkpoints rather than at every
  // commit (a power loss may take the newest commits, never the file's consistency). Ignored for
  // read-only connections, which keep the file's mode.
  bool writeAheadLog = true;
};

// One SQLite connection to a database file. Opening reads the file's header, so a file that is not
// a database fails here with a `corrupt` PersistenceError. A connection may be used from any thread,
// but by one at a time.
class Connection {
 public:
  // Throws PersistenceError.
  static Connection open(const std::filesystem::path& file, const ConnectionOptions& options = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  const std::filesystem::path& path() const noexcept;

  // Runs fixed SQL text (one or more statements, no parameters). Throws PersistenceError. Text of
  // one statement is kept prepared for the next time it runs, as `prepare` keeps it.
  void execute(std::string_view sql);
  // Runs fixed SQL text as `execute` does, keeping none of its statements: for text a connection
  // runs once, such as its set-up and its schema, whose prepared statements would otherwise stay
  // in memory for the connection's life.
  void executeOnce(std::string_view sql);
  // A statement for `sql`, unbound and not stepped. One that ended without a failed step goes back to
  // the connection (reset, bindings cleared) and is handed out again for the same text, so a text
  // that is run again is not compiled again; SQLite compiles it again by itself when the schema has
  // changed since. A text in use is prepared once more. Throws PersistenceError.
  Statement prepare(std::string_view sql);
  // How many ended statements the connection keeps for reuse: one per text, at most 64, the one
  // used longest ago dropped first.
  std::size_t idleStatementCount() const noexcept;

  // "wal", "delete", … as the database reports it.
  std::string journalMode();

  void beginImmediate();  // takes the write lock at once (waits up to the busy timeout)
  void commit();
  void rollback() noexcept;
  bool inTransaction() const noexcept;

  std::int64_t lastInsertRowID() const noexcept;
  int changes() const noexcept;

  // The columns of a table as the file names them; empty when there is no such table.
  std::vector<std::string> tableColumns(std::string_view table);

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// `name` in double quotes, with embedded quotes doubled: an SQL identifier.
std::string quoteIdentifier(std::string_view name);

}  // namespace kivo::platform::persistence

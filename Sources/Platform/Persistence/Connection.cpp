#include "Platform/Persistence/Connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Platform/Persistence/PersistenceError.hpp"
#include "Platform/Persistence/RowBatch.hpp"

namespace kivo::platform::persistence {

namespace {

[[noreturn]] void throwError(sqlite3* db, int fallbackCode) {
  const int code = db ? sqlite3_extended_errcode(db) : fallbackCode;
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(fallbackCode);
  throw PersistenceError(code == SQLITE_OK ? fallbackCode : code, message ? message : "unknown SQLite error");
}

// A file that exists with content but without the SQLite header is not a database. Telling so
// before SQLite opens it keeps SQLite from working on the file's "-wal" and "-shm" companions
// (replaying, checkpointing or deleting them) when the file is to be moved aside with them.
// Returns whether the file holds nothing yet (missing or empty): a database still to be created.
bool rejectFileWithoutHeader(const std::filesystem::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) return true;  // missing (or unreadable: SQLite reports it)
  char header[16] = {};
  const std::size_t size = std::fread(header, 1, sizeof header, stream);
  std::fclose(stream);
  if (size == 0) return true;  // an empty file is an empty database
  if (size < sizeof header || std::memcmp(header, "SQLite format 3", sizeof header) != 0) {
    throw PersistenceError(SQLITE_NOTADB, sqlite3_errstr(SQLITE_NOTADB));
  }
  return false;
}

// Statement cache

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct IdleStatement {
  sqlite3_stmt* statement = nullptr;
  std::uint64_t lastUse = 0;
};

using IdleStatements = std::unordered_map<std::string, IdleStatement, TextHash, std::equal_to<>>;

// How many prepared statements a connection keeps for reuse while no one uses them.
constexpr std::size_t idleStatementBound = 64;

// Whether text after a statement ends the text: only such a statement is kept for its text, so
// that a script is never taken for its first statement.
bool endsText(std::string_view rest) { return rest.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The statements of one connection that finished their use, by SQL text, at most one for each text
// and `idleStatementBound` in all (the one used longest ago goes first). Shared with the statements
// handed out, so that one ending after its connection was closed finds the cache closed and
// finalises itself instead of coming back.
struct StatementCache {
  IdleStatements idle;
  std::uint64_t uses = 0;
  bool open = true;

  StatementCache() { idle.reserve(idleStatementBound + 1); }  // no rehash (no allocation) when one comes back
  ~StatementCache() { close(); }

  // The idle statement for exactly this text with its entry (which the statement carries until it
  // comes back); an empty entry when there is none.
  IdleStatements::node_type take(std::string_view sql) {
    const auto found = idle.find(sql);
    if (found == idle.end()) return {};
    return idle.extract(found);
  }

  // A new entry for a text that has no idle statement.
  IdleStatements::node_type entry(std::string_view sql) {
    return idle.extract(idle.emplace(sql, IdleStatement{}).first);
  }

  // Keeps a statement that finished its use; finalises it when the cache is closed or keeps one
  // for its text already.
  void giveBack(IdleStatements::node_type entry, sqlite3_stmt* statement) noexcept {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!open) {
      sqlite3_finalize(statement);
      return;
    }
    entry.mapped() = {statement, ++uses};
    try {
      if (!idle.insert(std::move(entry)).inserted) {
        sqlite3_finalize(statement);
        return;
      }
    } catch (...) {
      sqlite3_finalize(statement);
      return;
    }
    if (idle.size() > idleStatementBound) {
      const auto oldest = std::min_element(
          idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
      sqlite3_finalize(oldest->second.statement);
      idle.erase(oldest);
    }
  }

  void close() noexcept {
    for (auto& [sql, kept] : idle) sqlite3_finalize(kept.statement);
    idle.clear();
    open = false;
  }
};

}  // namespace

// Statement

struct Statement::Impl {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  // Where the statement goes back at its end, under its text; none for a statement kept out of the
  // cache, which is finalised.
  std::shared_ptr<StatementCache> cache;
  IdleStatements::node_type entry;
  // A step failed: the statement is finalised at its end rather than handed out again.
  bool failed = false;

  ~Impl() {
    if (cache && entry && !failed) {
      cache->giveBack(std::move(entry), statement);
    } else {
      sqlite3_finalize(statement);
    }
  }
};

Statement::Statement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Statement& Statement::bind(int index, const Value& value) {
  sqlite3_stmt* statement = impl_->statement;
  int result = SQLITE_OK;
  std::visit(
      [&](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          result = sqlite3_bind_null(statement, index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          result = sqlite3_bind_int64(statement, index, item);
        } else if constexpr (std::is_same_v<T, double>) {
          result = sqlite3_bind_double(statement, index, item);
        } else if constexpr (std::is_same_v<T, std::string>) {
          result = sqlite3_bind_text64(statement, index, item.data(), item.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          result = sqlite3_bind_blob64(statement, index, item.data(), item.size(), SQLITE_TRANSIENT);
        }
      },
      value.storage());
  if (result != SQLITE_OK) throwError(impl_->db, result);
  return *this;
}

Statement& Statement::bindAll(const std::vector<Value>& values) {
  for (std::size_t index = 0; index < values.size(); ++index) bind(static_cast<int>(index + 1), values[index]);
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(impl_->statement);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  impl_->failed = true;
  throwError(impl_->db, result);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() noexcept {
  sqlite3_reset(impl_->statement);
  sqlite3_clear_bindings(impl_->statement);
}

int Statement::columnCount() const { return sqlite3_column_count(impl_->statement); }

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(impl_->statement, column);
  return name ? name : "";
}

Value Statement::column(int column) const {
  sqlite3_stmt* statement = impl_->statement;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::byte*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      return Value(Blob(bytes, bytes + size));
    }
    default:
      return Value();
  }
}

void RowBatch::append(const Statement& row) {
  sqlite3_stmt* statement = row.impl_->statement;
  const int columns = sqlite3_column_count(statement);
  if (rows_ == 0) {
    columns_ = columns;
    cells_.reserve(reservedRows_ * static_cast<std::size_t>(columns));
  }
  if (columns != columns_) throw PersistenceError(SQLITE_MISUSE, "a batch's rows have different columns");
  for (int column = 0; column < columns; ++column) {
    // One look-up of the column for its type and its contents: a connection is only ever used by
    // one thread at a time (it is opened without SQLite's mutexes), so the column's value may be
    // read directly.
    sqlite3_value* value = sqlite3_column_value(statement, column);
    Cell& cell = cells_.emplace_back();
    cell.type = sqlite3_value_type(value);
    switch (cell.type) {
      case SQLITE_INTEGER:
        cell.integer = sqlite3_value_int64(value);
        break;
      case SQLITE_FLOAT:
        cell.real = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* bytes =
            cell.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        cell.offset = bytes_.size();
        cell.size = static_cast<std::uint32_t>(size);
        if (size != cell.size) throw PersistenceError(SQLITE_TOOBIG, "a column of 4 GiB or more");
        bytes_.append(static_cast<const char*>(bytes), size);
        break;
      }
      default:
        break;
    }
  }
  ++rows_;
}

void RowBatch::reserve(std::size_t rows, std::size_t bytes) {
  reservedRows_ = rows;
  bytes_.reserve(bytes);
}

void RowBatch::clear() {
  cells_.clear();
  bytes_.clear();
  columns_ = 0;
  rows_ = 0;
}

const RowBatch::Cell* RowBatch::cell(std::size_t firstCell, int column) const {
  if (column < 0 || column >= columns_) return nullptr;
  return &cells_[firstCell + static_cast<std::size_t>(column)];
}

std::optional<std::string_view> RowBatch::Row::text(int column) const {
  const Cell* found = batch_->cell(firstCell_, column);
  if (!found || found->type != SQLITE_TEXT) return std::nullopt;
  return std::string_view(batch_->bytes_).substr(found->offset, found->size);
}

std::optional<std::int64_t> RowBatch::Row::integer(int column) const {
  const Cell* found = batch_->cell(firstCell_, column);
  if (!found || found->type != SQLITE_INTEGER) return std::nullopt;
  return found->integer;
}

std::optional<double> RowBatch::Row::real(int column) const {
  const Cell* found = batch_->cell(firstCell_, column);
  if (!found) return std::nullopt;
  switch (found->type) {
    case SQLITE_FLOAT:
      return found->real;
    case SQLITE_INTEGER:
      return static_cast<double>(found->integer);
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> Statement::text(int column) const {
  sqlite3_stmt* statement = impl_->statement;
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

std::optional<std::int64_t> Statement::integer(int column) const {
  sqlite3_stmt* statement = impl_->statement;
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return std::nullopt;
  return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
}

std::optional<double> Statement::real(int column) const {
  sqlite3_stmt* statement = impl_->statement;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(statement, column));
    default:
      return std::nullopt;
  }
}

// Connection

struct Connection::Impl {
  sqlite3* db = nullptr;
  std::filesystem::path path;
  std::shared_ptr<StatementCache> statements = std::make_shared<StatementCache>();
  ~Impl() {
    statements->close();  // statements still in use are finalised at their end
    sqlite3_close_v2(db);
  }

  Statement statement(sqlite3_stmt* raw, IdleStatements::node_type entry) {
    auto statementImpl = std::make_unique<Statement::Impl>();
    statementImpl->db = db;
    statementImpl->statement = raw;
    if (entry) {
      statementImpl->cache = statements;
      statementImpl->entry = std::move(entry);
    }
    return Statement(std::move(statementImpl));
  }

  // The statement of `sql` up to its first end, prepared now, and in `rest` the text after it.
  // Kept at its end (`keep`) when it is the whole text, so that a script is never taken for its
  // first statement. Without a statement for text of white space or comments.
  Statement compile(std::string_view sql, std::string_view& rest, bool keep) {
    rest = sql;
    if (sql.empty()) return statement(nullptr, {});
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    if (result != SQLITE_OK) throwError(db, result);
    rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    keep = keep && raw && endsText(rest);
    return statement(raw, keep ? statements->entry(sql) : IdleStatements::node_type{});
  }

  // The idle statement kept for exactly this text, else one prepared now (see `compile`).
  Statement prepare(std::string_view sql, std::string_view& rest) {
    if (auto entry = statements->take(sql)) {
      rest = {};
      sqlite3_stmt* raw = entry.mapped().statement;
      return statement(raw, std::move(entry));
    }
    return compile(sql, rest, true);
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Connection Connection::open(const std::filesystem::path& file, const ConnectionOptions& options) {
  const auto openOnce = [&]() -> Connection {
    const bool empty = rejectFileWithoutHeader(file);
    auto impl = std::make_unique<Impl>();
    impl->path = file;
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (options.mode) {
      case OpenMode::readOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
      case OpenMode::readWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
      case OpenMode::readWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    const int result = sqlite3_open_v2(file.c_str(), &impl->db, flags, nullptr);
    if (result != SQLITE_OK) {
      if (!impl->db) throwError(nullptr, result);
      throwError(impl->db, result);
    }
    sqlite3_extended_result_codes(impl->db, 1);
    const auto timeout = options.busyTimeout.count();
    sqlite3_busy_timeout(impl->db, timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout < 0 ? 0 : timeout));

    Connection connection(std::move(impl));
    // Both statements read the file's header, so a file that is not a database fails here.
    if (options.writeAheadLog && options.mode != OpenMode::readOnly) {
      if (empty) {
        // A database created here starts in write-ahead mode without a journal file or a flush to
        // disk. Switching to it writes the file's first page under a rollback journal, and the first
        // write to the log flushes the log's header (and its folder); both only guard contents that a
        // new file does not have yet, so the journal is kept in memory and both are written
        // unflushed, the first page together with a log header. From then on, as for every
        // database, commits go to the log and checkpoints flush it.
        connection.executeOnce("PRAGMA synchronous=OFF");
        connection.executeOnce("PRAGMA journal_mode=MEMORY");
        connection.executeOnce("PRAGMA journal_mode=WAL");
        connection.executeOnce("PRAGMA user_version=0");
      } else {
        connection.executeOnce("PRAGMA journal_mode=WAL");
      }
      connection.executeOnce("PRAGMA synchronous=NORMAL");
    } else {
      connection.executeOnce("PRAGMA schema_version");
    }
    return connection;
  };
  // Setting a file's journal up takes locks SQLite does not wait for (its busy handler is not asked
  // where waiting could deadlock): while another connection or process creates or sets up the same
  // file, opening is tried again until the busy timeout has passed.
  const auto deadline = std::chrono::steady_clock::now() + options.busyTimeout;
  for (;;) {
    try {
      return openOnce();
    } catch (const PersistenceError& error) {
      if (error.kind() != ErrorKind::busy || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

const std::filesystem::path& Connection::path() const noexcept { return impl_->path; }

void Connection::execute(std::string_view sql) {
  // A script's later statements are each prepared once the one before has run and ended; none of
  // them is kept.
  std::string_view rest = sql;
  for (bool first = true;; first = false) {
    auto statement = first ? impl_->prepare(rest, rest) : impl_->compile(rest, rest, false);
    if (!statement.impl_->statement) return;
    statement.run();
  }
}

void Connection::executeOnce(std::string_view sql) {
  std::string_view rest = sql;
  for (;;) {
    auto statement = impl_->compile(rest, rest, false);
    if (!statement.impl_->statement) return;
    statement.run();
  }
}

Statement Connection::prepare(std::string_view sql) {
  std::string_view rest;
  return impl_->prepare(sql, rest);
}

std::size_t Connection::idleStatementCount() const noexcept { return impl_->statements->idle.size(); }

std::string Connection::journalMode() {
  auto statement = prepare("PRAGMA journal_mode");
  if (!statement.step()) return {};
  return statement.column(0).text().value_or("");
}

void Connection::beginImmediate() { execute("BEGIN IMMEDIATE"); }
void Connection::commit() { execute("COMMIT"); }

void Connection::rollback() noexcept {
  if (sqlite3_get_autocommit(impl_->db) == 0) sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Connection::inTransaction() const noexcept { return sqlite3_get_autocommit(impl_->db) == 0; }

std::int64_t Connection::lastInsertRowID() const noexcept { return sqlite3_last_insert_rowid(impl_->db); }

int Connection::changes() const noexcept { return sqlite3_changes(impl_->db); }

std::vector<std::string> Connection::tableColumns(std::string_view table) {
  auto statement = prepare("SELECT name FROM pragma_table_info(?1)");
  statement.bind(1, Value(table));
  std::vector<std::string> columns;
  while (statement.step()) columns.push_back(statement.column(0).text().value_or(""));
  return columns;
}

std::string quoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char character : name) {
    if (character == '"') quoted += '"';
    quoted += character;
  }
  quoted += '"';
  return quoted;
}

}  // namespace kivo::platform::persistence

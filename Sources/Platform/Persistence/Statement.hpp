#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Persistence/Value.hpp"

namespace kivo::platform::persistence {

class Connection;

// A prepared statement of one connection, used by the thread that uses the connection, and never
// once the connection is closed (ending it then is safe: it is finalised). At its end it goes back
// to the connection for the next `prepare` of its text. SQL text of a statement is fixed program
// text: every outside value goes in through `bind`.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Binds parameter `index` (1-based).
  Statement& bind(int index, const Value& value);
  // Binds the values to parameters 1, 2, … in order.
  Statement& bindAll(const std::vector<Value>& values);

  // Advances to the next row: true when a row is ready, false when the statement has finished.
  // Throws PersistenceError.
  bool step();
  // Steps until the statement has finished.
  void run();
  // Makes the statement ready to run again and clears its bindings.
  void reset() noexcept;

  // The result columns. When the schema changed since the statement was prepared (a column added
  // to a table that `*` reads, by this connection or another), SQLite prepares it again at its
  // first step, so they are the current ones from then on.
  int columnCount() const;
  std::string columnName(int column) const;
  // The value of a column (0-based) of the current row.
  Value column(int column) const;
  // A column of the current row read as `column(c).text()`, `.integer()` and `.real()` read it,
  // without making a Value: the text stays valid until the next step or reset.
  std::optional<std::string_view> text(int column) const;
  std::optional<std::int64_t> integer(int column) const;
  std::optional<double> real(int column) const;

 private:
  friend class Connection;
  friend class RowBatch;
  struct Impl;
  explicit Statement(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::platform::persistence

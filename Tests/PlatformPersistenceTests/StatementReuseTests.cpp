// A connection keeps the statements that ended and hands them out again for the same SQL text:
// each use must look like a statement prepared afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/PersistenceError.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace kivo::platform::persistence;

namespace {

constexpr const char* insertSQL = "INSERT INTO t (a, b) VALUES (?1, ?2)";
constexpr const char* selectSQL = "SELECT a, b FROM t ORDER BY id";

class StatementReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = kivo::test::makeTempDirectory() / "reuse.sqlite";
    connection_.emplace(Connection::open(file_));
    connection_->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT UNIQUE, b TEXT)");
  }

  Connection& connection() { return *connection_; }

  void insert(const Value& a, std::optional<Value> b = std::nullopt) {
    auto statement = connection().prepare(insertSQL);
    statement.bind(1, a);
    if (b) statement.bind(2, *b);
    statement.run();
  }

  std::vector<std::vector<Value>> rows(const char* sql = selectSQL) {
    auto statement = connection().prepare(sql);
    std::vector<std::vector<Value>> result;
    while (statement.step()) {
      std::vector<Value> row;
      for (int column = 0; column < statement.columnCount(); ++column) row.push_back(statement.column(column));
      result.push_back(std::move(row));
    }
    return result;
  }

  fs::path file_;
  std::optional<Connection> connection_;
};

TEST_F(StatementReuseTest, AStatementUsedAgainIsUnboundUnsteppedAndHoldsNoSnapshot) {
  insert("x", Value("kept"));
  insert("y");  // the second parameter left unbound is NULL, not the earlier "kept"
  EXPECT_EQ(rows(), (std::vector<std::vector<Value>>{{"x", "kept"}, {"y", Value()}}));

  {
    auto halfRead = connection().prepare(selectSQL);
    ASSERT_TRUE(halfRead.step());
  }  // ends on its first row, inside the read that began with it
  // Another connection's commit is seen by the next use: the ended statement was reset, so no
  // read stayed open on the old state of the file.
  auto other = Connection::open(file_);
  other.execute("INSERT INTO t (a, b) VALUES ('z', 'other')");
  EXPECT_EQ(rows(), (std::vector<std::vector<Value>>{{"x", "kept"}, {"y", Value()}, {"z", "other"}}));

  // Each text is kept once, however often it ran.
  const auto kept = connection().idleStatementCount();
  insert("w");
  rows();
  EXPECT_EQ(connection().idleStatementCount(), kept);
}

TEST_F(StatementReuseTest, TwoStatementsOfOneTextAtOnceRunApart) {
  for (const char* a : {"x", "y", "z"}) insert(a);
  constexpr const char* fromID = "SELECT a FROM t WHERE id >= ?1 ORDER BY id";
  const auto countBefore = connection().idleStatementCount();
  {
    auto first = connection().prepare(fromID);
    auto second = connection().prepare(fromID);
    first.bind(1, Value(1));
    second.bind(1, Value(3));
    ASSERT_TRUE(first.step());
    ASSERT_TRUE(second.step());
    EXPECT_EQ(first.column(0), Value("x"));
    EXPECT_EQ(second.column(0), Value("z"));
    ASSERT_TRUE(first.step());
    EXPECT_EQ(first.column(0), Value("y"));
    EXPECT_FALSE(second.step());
    ASSERT_TRUE(first.step());
    EXPECT_EQ(first.column(0), Value("z"));
  }
  EXPECT_EQ(connection().idleStatementCount(), countBefore + 1);
  auto again = connection().prepare(fromID);
  again.bind(1, Value(2));
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.column(0), Value("y"));
}

TEST_F(StatementReuseTest, AFailedStepIsReportedAndTheNextUseOfItsTextStartsAfresh) {
  insert("x");
  try {
    insert("x", Value("duplicate"));
    FAIL() << "a second row with the same unique value went in";
  } catch (const PersistenceError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::constraint) << error.what();
  }
  insert("y", Value("after"));
  EXPECT_EQ(rows(), (std::vector<std::vector<Value>>{{"x", Value()}, {"y", "after"}}));

  // Transaction control runs kept statements too: a COMMIT that fails leaves the next one working.
  EXPECT_THROW(connection().commit(), PersistenceError);  // no transaction
  connection().beginImmediate();
  insert("z");
  connection().commit();
  EXPECT_FALSE(connection().inTransaction());
  auto other = Connection::open(file_, {OpenMode::readOnly});
  auto count = other.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column(0), Value(3));
}

TEST_F(StatementReuseTest, SchemaChangesBetweenUsesReachTheKeptStatements) {
  insert("x", Value("1"));
  constexpr const char* everything = "SELECT * FROM t ORDER BY id";
  EXPECT_EQ(rows(everything), (std::vector<std::vector<Value>>{{1, "x", "1"}}));

  // A column added by another connection (another process migrating the file).
  Connection::open(file_).execute("ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 7");
  insert("y", Value("2"));
  EXPECT_EQ(rows(everything), (std::vector<std::vector<Value>>{{1, "x", "1", 7}, {2, "y", "2", 7}}));
  EXPECT_EQ(connection().tableColumns("t"), (std::vector<std::string>{"id", "a", "b", "c"}));

  // A column and an index added by the connection itself.
  connection().execute("ALTER TABLE t ADD COLUMN d TEXT DEFAULT 'd'");
  connection().execute("CREATE INDEX tb ON t (b)");
  insert("z", Value("3"));
  EXPECT_EQ(rows(everything).at(2), (std::vector<Value>{3, "z", "3", 7, "d"}));
  EXPECT_EQ(connection().tableColumns("t"), (std::vector<std::string>{"id", "a", "b", "c", "d"}));

  // The table made again without the selected columns: the kept statement reports it at its step,
  // and is not handed out again, so the next use of the text fails where a new one would.
  Connection::open(file_).execute("DROP TABLE t; CREATE TABLE t (id INTEGER PRIMARY KEY, other TEXT)");
  EXPECT_THROW(rows(), PersistenceError);
  EXPECT_THROW(connection().prepare(selectSQL), PersistenceError);
  EXPECT_EQ(rows(everything), (std::vector<std::vector<Value>>{}));
}

TEST_F(StatementReuseTest, KeepsABoundedNumberOfTextsAndEveryTextStillRuns) {
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 150; ++n) {
      auto statement = connection().prepare("SELECT ?1 + " + std::to_string(n));
      statement.bind(1, Value(round * 1000));
      ASSERT_TRUE(statement.step());
      EXPECT_EQ(statement.column(0), Value(round * 1000 + n));
    }
  }
  EXPECT_EQ(connection().idleStatementCount(), 64u);

  // A script is never kept for its text: `prepare` runs its first statement only, `execute` all.
  const std::string script = "INSERT INTO t (a) VALUES ('s1'); INSERT INTO t (a) VALUES ('s2')";
  connection().prepare(script).run();
  EXPECT_EQ(rows(), (std::vector<std::vector<Value>>{{"s1", Value()}}));
  connection().execute("DELETE FROM t");
  connection().execute(script);
  EXPECT_EQ(rows(), (std::vector<std::vector<Value>>{{"s1", Value()}, {"s2", Value()}}));
}

TEST_F(StatementReuseTest, TextRunOnceKeepsNoStatement) {
  // A connection's set-up keeps none of its statements, whether it makes the file, switches an
  // existing one to the write-ahead log or only reads its header.
  const auto directory = kivo::test::makeTempDirectory();
  const struct {
    const char* name;
    fs::path file;
    ConnectionOptions options;
  } openings[] = {
      {"new file", directory / "new.sqlite", {}},
      {"existing file", file_, {}},
      {"without the log", file_, {.writeAheadLog = false}},
      {"read-only", file_, {.mode = OpenMode::readOnly}},
  };
  for (const auto& opening : openings) {
    EXPECT_EQ(Connection::open(opening.file, opening.options).idleStatementCount(), 0u) << opening.name;
  }

  // Every statement of the text runs; none is kept, where `execute` keeps a text of one statement.
  const auto kept = connection().idleStatementCount();
  connection().executeOnce("INSERT INTO t (a) VALUES ('s1'); INSERT INTO t (a) VALUES ('s2')");
  connection().executeOnce("INSERT INTO t (a) VALUES ('s3')");
  EXPECT_EQ(connection().idleStatementCount(), kept);
  connection().execute("INSERT INTO t (a) VALUES ('s4')");
  EXPECT_EQ(connection().idleStatementCount(), kept + 1);
  EXPECT_THROW(connection().executeOnce("INSERT INTO t (a) VALUES ('s1')"), PersistenceError);  // unique
  EXPECT_EQ(connection().idleStatementCount(), kept + 1);
  EXPECT_EQ(rows(),
            (std::vector<std::vector<Value>>{{"s1", Value()}, {"s2", Value()}, {"s3", Value()}, {"s4", Value()}}));
}

TEST_F(StatementReuseTest, AStatementEndingAfterItsConnectionMovedOrClosedIsSafe) {
  insert("x");
  std::optional<Statement> statement = connection().prepare(selectSQL);
  Connection moved = std::move(*connection_);
  connection_.reset();
  ASSERT_TRUE(statement->step());
  EXPECT_EQ(statement->column(0), Value("x"));
  const auto kept = moved.idleStatementCount();
  statement = moved.prepare("SELECT count(*) FROM t");  // the select goes back to the moved connection
  EXPECT_EQ(moved.idleStatementCount(), kept + 1);
  { Connection closed = std::move(moved); }
  statement.reset();  // ends after its connection closed: finalised, not given back

  // The file was let go of: another connection writes to it and reads it back.
  auto reopened = Connection::open(file_);
  reopened.execute("INSERT INTO t (a) VALUES ('y')");
  auto count = reopened.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column(0), Value(2));
}

}  // namespace

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace kivo::platform::persistence;

namespace {

EntitySchema noteEntity(bool withTag = false) {
  std::vector<Attribute> attributes = {
      {"id", AttributeType::text},
      {"body", AttributeType::text, true},
      {"rank", AttributeType::integer, false, Value(0)},
  };
  if (withTag) attributes.push_back({"tag", AttributeType::text, true});
  return EntitySchema("Note", attributes);
}

Schema noteSchema(bool withTag = false) { return Schema{"1.0.0", {noteEntity(withTag)}}; }

std::vector<Value> note(const std::string& id, const std::string& body, int rank) { return {id, body, rank}; }

std::int64_t countRows(const fs::path& file) {
  auto connection = Connection::open(file, {OpenMode::readOnly});
  auto statement = connection.prepare("SELECT count(*) FROM ZNOTE");
  statement.step();
  return *statement.column(0).integer();
}

}  // namespace

TEST(ModelContainerTest, LaysOutTheEntityTableInWriteAheadLogModeAndCompletesOlderTables) {
  const auto file = kivo::test::makeTempDirectory() / "notes.sqlite";
  {
    auto container = ModelContainer::open(file, noteSchema());
    EXPECT_EQ(container->journalMode(), "wal");
    auto raw = container->openConnection();
    EXPECT_EQ(raw.tableColumns("ZNOTE"), (std::vector<std::string>{"Z_PK", "Z_ENT", "Z_OPT", "ZID", "ZBODY", "ZRANK"}));
    ModelContext context(container);
    context.insert(noteEntity(), note("a", "first", 1));
    context.save();
  }
  // A later layout with one more attribute keeps the stored rows and adds the column.
  auto container = ModelContainer::open(file, noteSchema(true));
  ModelContext context(container);
  auto records = context.fetch(noteEntity(true));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].values, (std::vector<Value>{"a", "first", 1, Value()}));
  auto raw = container->openConnection();
  auto statement = raw.prepare("SELECT Z_ENT, Z_OPT FROM ZNOTE");
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.column(0), Value(1));
  EXPECT_EQ(statement.column(1), Value(1));
}

TEST(ModelContainerTest, TheStoreAndItsJournalFilesAreTheUsersAloneWhateverTheUmask) {
  const auto directory = kivo::test::makeTempDirectory("private-store");
  const auto mode = [](const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; };
  const auto privateMode = fs::perms::owner_read | fs::perms::owner_write;
  const mode_t previous = ::umask(022);
  {
    auto container = ModelContainer::open(directory / "new.sqlite", noteSchema());
    ModelContext context(container);
    context.insert(noteEntity(), note("a", "held", 1));
    context.save();
    for (const char* name : {"new.sqlite", "new.sqlite-wal", "new.sqlite-shm"}) {
      ASSERT_TRUE(fs::exists(directory / name)) << name;
      EXPECT_EQ(mode(directory / name), privateMode) << name;
    }
  }
  // A store left readable by others before is made private at its next opening.
  std::ofstream(directory / "older.sqlite").flush();
  fs::permissions(directory / "older.sqlite",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ModelContainer::open(directory / "older.sqlite", noteSchema());
  ::umask(previous);
  EXPECT_EQ(mode(directory / "older.sqlite"), privateMode);
}

TEST(ModelContainerTest, CreatesTheSchemasIndexesWithTheTablesAndKeepsAnExistingOne) {
  const auto directory = kivo::test::makeTempDirectory();
  Schema schema = noteSchema();
  schema.indexes = {{"ZNOTE_RANK", "Note", {"rank", "id"}}};
  const auto indexColumns = [](const fs::path& file) {
    auto connection = Connection::open(file, {OpenMode::readOnly});
    auto statement = connection.prepare("SELECT name FROM pragma_index_info('ZNOTE_RANK') ORDER BY seqno");
    std::vector<std::string> columns;
    while (statement.step()) columns.push_back(*statement.column(0).text());
    return columns;
  };
  const std::vector<std::string> expected{"ZRANK", "ZID"};

  ModelContainer::open(directory / "new.sqlite", schema);
  EXPECT_EQ(indexColumns(directory / "new.sqlite"), expected);

  // A file made before the index was declared gets it; one that has it keeps it as it is.
  ModelContainer::open(directory / "older.sqlite", noteSchema());
  ModelContainer::open(directory / "older.sqlite", schema);
  EXPECT_EQ(indexColumns(directory / "older.sqlite"), expected);
  ModelContainer::open(directory / "older.sqlite", schema);
  EXPECT_EQ(indexColumns(directory / "older.sqlite"), expected);

  // Its order and its condition as declared: a read of the rows that meet the condition, in that
  // order, takes them from the index without sorting.
  Schema ordered = noteSchema();
  ordered.indexes = {{.name = "ZNOTE_RANKED",
                      .entity = "Note",
                      .attributes = {"id", "rank"},
                      .descending = {"rank"},
                      .condition = "\"ZRANK\" IS NOT NULL"}};
  ModelContainer::open(directory / "ordered.sqlite", ordered);
  {
    auto connection = Connection::open(directory / "ordered.sqlite", {OpenMode::readOnly});
    auto order = connection.prepare("SELECT name, \"desc\" FROM pragma_index_xinfo('ZNOTE_RANKED') WHERE key = 1");
    std::vector<std::pair<std::string, std::int64_t>> keys;
    while (order.step()) keys.emplace_back(*order.column(0).text(), order.column(1).integer().value_or(-1));
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::int64_t>>{{"ZID", 0}, {"ZRANK", 1}}));
    auto partial = connection.prepare("SELECT partial FROM pragma_index_list('ZNOTE') WHERE name = 'ZNOTE_RANKED'");
    ASSERT_TRUE(partial.step());
    EXPECT_EQ(partial.column(0).integer(), 1);
    auto plan = connection.prepare(
        "EXPLAIN QUERY PLAN SELECT ZRANK FROM ZNOTE WHERE ZID = 'a' AND \"ZRANK\" IS NOT NULL ORDER BY ZRANK DESC");
    ASSERT_TRUE(plan.step());
    const auto step = plan.column(3).text().value_or("");
    EXPECT_TRUE(step.starts_with("SEARCH ZNOTE USING COVERING INDEX ZNOTE_RANKED (ZID=?")) << step;
    EXPECT_FALSE(plan.step());  // no sort of its own
  }

  for (const IndexSchema& wrong : {IndexSchema{"ZBAD", "Missing", {"id"}}, IndexSchema{"ZBAD", "Note", {"missing"}},
                                   IndexSchema{.name = "ZBAD", .entity = "Note", .attributes = {"id"}, .descending = {"rank"}}}) {
    Schema bad = noteSchema();
    bad.indexes = {wrong};
    EXPECT_THROW(ModelContainer::open(directory / "bad.sqlite", bad), std::invalid_argument) << wrong.entity;
  }
}

// A unique index refuses a second row with its values, whoever writes it; the other index takes it.
TEST(ModelContainerTest, AUniqueIndexRefusesASecondRowWithItsValues) {
  const auto directory = kivo::test::makeTempDirectory();
  Schema schema = noteSchema();
  schema.indexes = {{.name = "ZNOTE_ID", .entity = "Note", .attributes = {"id"}, .unique = true},
                    {.name = "ZNOTE_RANK", .entity = "Note", .attributes = {"rank"}}};
  ModelContainer::open(directory / "notes.sqlite", schema);
  auto connection = Connection::open(directory / "notes.sqlite", {OpenMode::readWrite});
  connection.execute("INSERT INTO ZNOTE (ZID, ZRANK) VALUES ('a', 1)");
  connection.execute("INSERT INTO ZNOTE (ZID, ZRANK) VALUES ('b', 1)");
  EXPECT_THROW(connection.execute("INSERT INTO ZNOTE (ZID, ZRANK) VALUES ('a', 2)"), PersistenceError);
  auto statement = connection.prepare("SELECT name, \"unique\" FROM pragma_index_list('ZNOTE') ORDER BY name");
  std::vector<std::pair<std::string, std::int64_t>> indexes;
  while (statement.step()) indexes.emplace_back(*statement.column(0).text(), statement.column(1).integer().value_or(-1));
  EXPECT_EQ(indexes, (std::vector<std::pair<std::string, std::int64_t>>{{"ZNOTE_ID", 1}, {"ZNOTE_RANK", 0}}));
}

TEST(ModelContainerTest, ClassifiesOpenFailuresSoThatOnlyDamagedFilesCountAsCorrupt) {
  const auto directory = kivo::test::makeTempDirectory();
  {
    // Told apart before SQLite opens it, so that its companions stay as they are (SQLite would
    // replay, checkpoint and delete a "-wal" beside it, and create a "-shm").
    std::ofstream(directory / "garbage.sqlite") << std::string(4096, 'x');
    std::ofstream(directory / "garbage.sqlite-wal") << "log";
    try {
      ModelContainer::open(directory / "garbage.sqlite", noteSchema());
      FAIL() << "a file that is not a database opened";
    } catch (const PersistenceError& error) {
      EXPECT_TRUE(error.isCorruption()) << error.what();
    }
    EXPECT_EQ(fs::file_size(directory / "garbage.sqlite-wal"), 3u);
    EXPECT_FALSE(fs::exists(directory / "garbage.sqlite-shm"));
  }
  {
    // Another process holds the file exclusively: reported as busy, not as damage.
    const auto file = directory / "locked.sqlite";
    auto holder = Connection::open(file, {OpenMode::readWriteCreate, std::chrono::milliseconds(0), false});
    holder.execute("CREATE TABLE t(x); PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");
    try {
      ModelContainer::open(file, noteSchema(), {std::chrono::milliseconds(20)});
      FAIL() << "a locked file opened";
    } catch (const PersistenceError& error) {
      EXPECT_EQ(error.kind(), ErrorKind::busy) << error.what();
      EXPECT_FALSE(error.isCorruption());
    }
  }
  struct Case {
    int code;
    ErrorKind kind;
  };
  for (const auto& [code, kind] : std::vector<Case>{{SQLITE_CORRUPT, ErrorKind::corrupt},
                                                    {SQLITE_NOTADB, ErrorKind::corrupt},
                                                    {SQLITE_BUSY_SNAPSHOT, ErrorKind::busy},
                                                    {SQLITE_LOCKED, ErrorKind::locked},
                                                    {SQLITE_CANTOPEN, ErrorKind::permission},
                                                    {SQLITE_READONLY_DBMOVED, ErrorKind::permission},
                                                    {SQLITE_PERM, ErrorKind::permission},
                                                    {SQLITE_IOERR_SHORT_READ, ErrorKind::io},
                                                    {SQLITE_FULL, ErrorKind::io},
                                                    {SQLITE_CONSTRAINT_UNIQUE, ErrorKind::constraint},
                                                    {SQLITE_ERROR, ErrorKind::other}}) {
    EXPECT_EQ(classifyResultCode(code), kind) << code;
  }
}

TEST(ModelContextTest, SaveCommitsAndAnUnsavedUnitRollsBack) {
  const auto file = kivo::test::makeTempDirectory() / "notes.sqlite";
  auto container = ModelContainer::open(file, noteSchema());
  const auto entity = noteEntity();
  {
    ModelContext context(container);
    context.insert(entity, note("kept", "x", 1));
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(context.fetchCount(entity), 1);  // a unit reads its own changes
    context.save();
    EXPECT_FALSE(context.hasChanges());
  }
  {
    ModelContext context(container);
    context.insert(entity, note("dropped", "x", 2));
    auto records = context.fetch(entity, {Predicate::equal("id", "kept")});
    context.update(entity, records.at(0).primaryKey, {{"body", Value("changed")}});
  }  // dropped without saving
  ModelContext context(container);
  auto records = context.fetch(entity);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].values, note("kept", "x", 1));
  EXPECT_EQ(countRows(file), 1);
}

TEST(ModelContextTest, AFailedChangeFailsTheWholeUnitWithSQLitesTextAndLeavesTheStoreAsItWas) {
  const auto file = kivo::test::makeTempDirectory() / "notes.sqlite";
  auto container = ModelContainer::open(file, noteSchema());
  const auto entity = noteEntity();
  container->openConnection(OpenMode::readWrite)
      .execute(
          "CREATE TRIGGER refuse BEFORE UPDATE ON ZNOTE WHEN NEW.ZBODY = 'bad' BEGIN SELECT RAISE(ABORT, 'disk says "
          "no'); END; CREATE TRIGGER refuseNew BEFORE INSERT ON ZNOTE WHEN NEW.ZBODY = 'bad' BEGIN SELECT "
          "RAISE(ABORT, 'disk says no'); END");
  {
    ModelContext context(container);
    context.insert(entity, note("a", "x", 1));
    context.save();
  }
  ModelContext context(container);
  const auto key = context.fetch(entity).at(0).primaryKey;
  context.insert(entity, note("b", "y", 2));
  context.update(entity, key, {{"body", Value("bad")}});
  context.update(entity, key, {{"body", Value("good")}});  // skipped: the unit already failed
  try {
    context.save();
    FAIL() << "the failed unit saved";
  } catch (const PersistenceError& error) {
    EXPECT_STREQ(error.what(), "disk says no");
  }
  EXPECT_EQ(countRows(file), 1);
  EXPECT_EQ(context.fetch(entity).at(0).values, note("a", "x", 1));
  // The next unit on the same context starts afresh.
  context.update(entity, key, {{"body", Value("good")}});
  context.save();
  EXPECT_EQ(context.fetch(entity).at(0).values, note("a", "good", 1));
  // Inserts run one kept statement again and again: after a failed one the next still goes in.
  context.insert(entity, note("c", "bad", 3));
  EXPECT_THROW(context.save(), PersistenceError);
  context.insert(entity, note("d", "z", 4));
  context.insert(entity, {Value("e"), Value(), Value(5)});
  context.save();
  const auto records = context.fetch(entity, {std::nullopt, {SortDescriptor{"id"}}});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].values, note("d", "z", 4));
  EXPECT_EQ(records[2].values, (std::vector<Value>{Value("e"), Value(), Value(5)}));
}

TEST(ModelContextTest, AWritingUnitHoldsTheWriteLockFromItsStartUntilItIsSaved) {
  const auto file = kivo::test::makeTempDirectory() / "notes.sqlite";
  auto container = ModelContainer::open(file, noteSchema(), {std::chrono::milliseconds(20)});
  auto other = Connection::open(file, {OpenMode::readWrite, std::chrono::milliseconds(0)});
  {
    ModelContext context(container, ContextIntent::write);
    try {
      other.beginImmediate();
      FAIL() << "a second writer got the lock";
    } catch (const PersistenceError& error) {
      EXPECT_EQ(error.kind(), ErrorKind::busy);
    }
    context.insert(noteEntity(), note("a", "x", 1));
    context.save();
  }
  other.beginImmediate();
  // While the other connection writes, a unit's changes fail after the busy timeout and report it.
  ModelContext context(container);
  context.insert(noteEntity(), note("b", "x", 1));
  try {
    context.save();
    FAIL() << "saved while another connection held the lock";
  } catch (const PersistenceError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::busy);
  }
  other.rollback();
  EXPECT_EQ(countRows(file), 1);
}

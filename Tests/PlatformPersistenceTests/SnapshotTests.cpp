#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Persistence/DatabaseSnapshot.hpp"
#include "Platform/Persistence/PersistenceError.hpp"
#include "Platform/Persistence/StoredValueDecoding.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace kivo::platform::persistence;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;

namespace {

// A database in the earlier layout, left open in WAL mode so that its newest rows are still only in
// the "-wal" file.
struct EarlierDatabase {
  fs::path file;
  Connection writer;

  explicit EarlierDatabase(const fs::path& directory)
      : file(directory / "Old.db"), writer(Connection::open(file, {OpenMode::readWriteCreate})) {
    writer.execute(
        "PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE ZTHING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
        " ZID BLOB, zLabel VARCHAR, ZWHEN TIMESTAMP)");
    auto insert = writer.prepare("INSERT INTO ZTHING (ZID, zLabel, ZWHEN) VALUES (?, ?, ?)");
    const auto id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    insert.bindAll({Blob(id.bytes().begin(), id.bytes().end()), "late", 20.0}).run();
    insert.reset();
    insert.bindAll({Value(), "early", 10.0}).run();
  }
};

}  // namespace

TEST(DatabaseSnapshotTest, CopiesTheDatabaseWithItsLogIntoThePrivateTemporaryDirectoryAndReadsTheCopy) {
  const auto directory = kivo::test::makeTempDirectory();
  EarlierDatabase earlier(directory);
  ASSERT_TRUE(fs::exists(directory / "Old.db-wal"));
  const auto sourceBytes = kivo::platform::paths::readFile(earlier.file);

  auto snapshot = DatabaseSnapshot::copy(earlier.file, "kivo_test_snapshot_");
  EXPECT_EQ(snapshot.directory().parent_path(), kivo::platform::paths::temporaryDirectory());
  EXPECT_EQ(snapshot.directory().filename().string().rfind("kivo_test_snapshot_", 0), 0u);
  EXPECT_TRUE(fs::exists(snapshot.database().string() + "-wal"));
  EXPECT_TRUE(fs::exists(snapshot.database().string() + "-shm"));

  auto connection = snapshot.open();
  auto rows = readEntityRows(connection, "Thing", {{"id"}, {"label"}, {"when"}, {"missing", false}}, {"when"});
  ASSERT_EQ(rows.size(), 2u);  // both rows, although they were only in the log
  EXPECT_EQ(rows[0][0], Value());
  EXPECT_EQ(rows[0][1], Value("early"));
  EXPECT_EQ(*decodeStoredDate(rows[0][2]), Date::fromTimeIntervalSinceReferenceDate(10.0));  // stored as 10
  EXPECT_EQ(rows[0][3], Value());
  EXPECT_EQ(decodeStoredUUID(rows[1][0])->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(*decodeStoredDate(rows[1][2]), Date::fromTimeIntervalSinceReferenceDate(20.0));

  EXPECT_THROW(readEntityRows(connection, "Thing", {{"missing"}}), StoredLayoutError);
  EXPECT_THROW(readEntityRows(connection, "Nothing", {{"id"}}), StoredLayoutError);
  EXPECT_EQ(kivo::platform::paths::readFile(earlier.file), sourceBytes);

  snapshot.remove();
  EXPECT_FALSE(fs::exists(snapshot.directory()));
}

TEST(DatabaseSnapshotTest, CopiesAFileWithoutCompanionsAndLeavesNothingBehindWhenTheSourceIsMissing) {
  const auto directory = kivo::test::makeTempDirectory();
  {
    auto connection =
        Connection::open(directory / "Plain.db", {OpenMode::readWriteCreate, std::chrono::milliseconds(0), false});
    connection.execute("CREATE TABLE ZTHING (ZID BLOB)");
  }
  auto snapshot = DatabaseSnapshot::copy(directory / "Plain.db", "kivo_test_plain_");
  EXPECT_FALSE(fs::exists(snapshot.database().string() + "-wal"));
  auto plain = snapshot.open();
  EXPECT_TRUE(readEntityRows(plain, "Thing", {{"id"}}).empty());
  snapshot.remove();

  const auto before = std::distance(fs::directory_iterator(kivo::platform::paths::temporaryDirectory()), {});
  EXPECT_THROW(DatabaseSnapshot::copy(directory / "Absent.db", "kivo_test_absent_"), fs::filesystem_error);
  EXPECT_EQ(std::distance(fs::directory_iterator(kivo::platform::paths::temporaryDirectory()), {}), before);

  // A copy that is not a database fails when it is opened, not when it is copied.
  kivo::platform::paths::writeFileAtomically(directory / "Text.db", std::string(2048, 'q'));
  auto text = DatabaseSnapshot::copy(directory / "Text.db", "kivo_test_text_");
  try {
    text.open();
    FAIL() << "text opened as a database";
  } catch (const PersistenceError& error) {
    EXPECT_TRUE(error.isCorruption());
  }
  text.remove();
}

TEST(StoredValueDecodingTest, ReadsIdentifiersInstantsAndFlagsOfTheEarlierLayout) {
  const auto id = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(decodeStoredUUID(Blob(id.bytes().begin(), id.bytes().end())), id);
  EXPECT_EQ(decodeStoredUUID("00112233-4455-6677-8899-aabbccddeeff"), id);
  EXPECT_EQ(decodeStoredUUID(Blob(15)), std::nullopt);
  EXPECT_EQ(decodeStoredUUID(Value(7)), std::nullopt);
  EXPECT_EQ(decodeStoredDate(Value(0)), Date());
  EXPECT_EQ(decodeStoredDate(Value(-86400.5))->timeIntervalSince1970(), 978307200.0 - 86400.5);
  EXPECT_EQ(decodeStoredDate("yesterday"), std::nullopt);
  EXPECT_EQ(decodeStoredBool(Value(1)), true);
  EXPECT_EQ(decodeStoredBool(Value(0)), false);
  EXPECT_EQ(decodeStoredBool(Value()), std::nullopt);
}

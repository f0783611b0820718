#include <gtest/gtest.h>

#include <chrono>

#include "LegacyMessageDatabase.hpp"
#include "MessageStoreTestSupport.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "PluginMessageManager/V4MessageReader.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

namespace fs = std::filesystem;
namespace persistence = kivo::platform::persistence;
using namespace kivo::plugin_message_manager;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::test::messageUUID;

using kivo::test::conversation;
using kivo::test::idsOf;
using kivo::test::otherConversation;

namespace {

persistence::Value blob(const UUID& id) { return persistence::Blob(id.bytes().begin(), id.bytes().end()); }

struct LegacyRow {
  UUID id;
  UUID conversationId = conversation;
  std::string role = "user";
  std::string content = "text";
  double timestamp = 0;  // seconds since 2001
  persistence::Value metadataJSON;
  persistence::Value toolCallsJSON;
};

// A database of the earlier layout under `<root>/Core/Kivo.db`.
struct LegacyFixture {
  fs::path root = kivo::test::makeTempDirectory("legacy") / "db_production_v4";
  persistence::Connection connection = [this] {
    fs::create_directories(root / "Core");
    auto opened = persistence::Connection::open(
        root / "Core" / "Kivo.db", {persistence::OpenMode::readWriteCreate, std::chrono::milliseconds(1000), false});
    kivo::test::createLegacyMessageTables(opened);
    return opened;
  }();

  void add(const LegacyRow& row) {
    auto insert = connection.prepare(
        "INSERT INTO ZCHATMESSAGEENTITY (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, ZCONTENT, ZTIMESTAMP, ZISERROR,"
        " ZPROVIDERID, ZMETADATAJSON, ZTOOLCALLSJSON) VALUES (1, 1, ?, ?, ?, ?, ?, 0, 'p', ?, ?)");
    insert.bindAll({blob(row.id), blob(row.conversationId), row.role, row.content, row.timestamp, row.metadataJSON,
                    row.toolCallsJSON});
    insert.run();
  }

  void addAttachment(const UUID& id, std::optional<UUID> messageId, const std::string& bytes) {
    auto insert = connection.prepare(
        "INSERT INTO ZIMAGEATTACHMENTENTITY (Z_ENT, Z_OPT, ZID, ZMESSAGEID, ZDATA, ZMIMETYPE) VALUES (2, 1, ?, ?, ?, "
        "'image/png')");
    persistence::Blob data;
    for (char c : bytes) data.push_back(static_cast<std::byte>(c));
    insert.bindAll({blob(id), messageId ? blob(*messageId) : persistence::Value(), data});
    insert.run();
  }
};

std::vector<std::string> copyDirectories() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kivo::platform::paths::temporaryDirectory())) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("kivo_v4_message_migration_")) names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(V4MessageReaderTest, WithoutLegacyDataNothingIsCopied) {
  const auto before = copyDirectories();
  const auto emptyRoot = kivo::test::makeTempDirectory("legacy");
  fs::create_directories(emptyRoot / "Core");
  for (const auto& root : {std::optional<fs::path>(), std::optional<fs::path>(emptyRoot)}) {
    V4MessageReader reader(root);
    EXPECT_FALSE(reader.hasLegacyData());
    try {
      reader.conversationIDs();
      ADD_FAILURE() << "expected legacyDataNotFound";
    } catch (const V4MessageReaderError& error) {
      EXPECT_EQ(error.kind(), V4MessageReaderError::Kind::legacyDataNotFound);
    }
  }
  EXPECT_EQ(copyDirectories(), before);
}

TEST(V4MessageReaderTest, ReadsACopyInTimeAndIdOrderAndCleansItUp) {
  LegacyFixture legacy;
  legacy.add({messageUUID(2), conversation, "assistant", "b", 10});
  legacy.add({messageUUID(1), conversation, "user", "a", 10});
  legacy.add({messageUUID(3), conversation, "User", "skipped", 5});
  legacy.add({messageUUID(4), messageUUID(901), "user", "other", 1});
  V4MessageReader reader(legacy.root);
  ASSERT_TRUE(reader.hasLegacyData());
  const auto before = copyDirectories();

  auto ids = reader.conversationIDs();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<UUID>{conversation, messageUUID(901)}));
  const auto messages = reader.messages(conversation);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].id, messageUUID(1));
  EXPECT_EQ(messages[1].id, messageUUID(2));
  EXPECT_EQ(messages[1].role, MessageRole::assistant);
  EXPECT_EQ(messages[1].createdAt, Date::fromTimeIntervalSinceReferenceDate(10));
  EXPECT_EQ(messages[1].providerID, "p");
  EXPECT_EQ(messages[1].turnID, std::nullopt);
  EXPECT_EQ(messages[1].inputTokenCount, std::nullopt);
  EXPECT_TRUE(reader.messages(messageUUID(902)).empty());
  const auto during = copyDirectories();
  EXPECT_EQ(during.size(), before.size() + 1);  // one copy for all queries

  reader.cleanup();
  EXPECT_EQ(copyDirectories(), before);
  reader.conversationIDs();
  const auto again = copyDirectories();
  EXPECT_EQ(again.size(), before.size() + 1);
  EXPECT_NE(again, during);
  reader.cleanup();
}

TEST(V4MessageReaderTest, MetadataTakesAttachmentRows) {
  LegacyFixture legacy;
  legacy.add({messageUUID(1), conversation, "user", "a", 1, std::string(R"({"k":"v","imageAttachments":"old"})")});
  legacy.add({messageUUID(2), conversation, "user", "b", 2, std::string(R"({"k":1})")});
  legacy.add({messageUUID(3), conversation, "user", "c", 3, std::string("")});
  legacy.addAttachment(messageUUID(11), messageUUID(1), "png");
  legacy.addAttachment(messageUUID(12), messageUUID(2), "gif");
  legacy.addAttachment(messageUUID(13), std::nullopt, "lost");
  V4MessageReader reader(legacy.root);
  const auto messages = reader.messages(conversation);
  ASSERT_EQ(messages.size(), 3u);
  using kivo::provider_message::UserAttachmentMetadata;
  const auto first = UserAttachmentMetadata::decodeImageAttachments(messages[0].metadata);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, messageUUID(11));
  EXPECT_EQ(first[0].base64Data, "cG5n");
  EXPECT_EQ(messages[0].metadata.at("k"), "v");
  EXPECT_EQ(messages[1].metadata.size(), 1u);  // a non-text value drops the stored metadata
  EXPECT_EQ(messages[1].metadata.count("imageAttachments"), 1u);
  EXPECT_TRUE(messages[2].metadata.empty());
  EXPECT_TRUE(messages[2].imageAttachments.empty());
  reader.cleanup();
}

TEST(V4MessageReaderTest, DecodesLegacyToolCalls) {
  struct Case {
    std::string text;
    std::optional<std::size_t> count;
  };
  const std::vector<Case> cases{
      {"[]", 0},
      {"not json", std::nullopt},
      {R"([{"id":"a","name":"n","arguments":"{}"},{"id":"b","arguments":"{}"}])", std::nullopt},
      {R"([{"id":"a","name":"n","arguments":"{}","displayDescription":null,"extra":1}])", 1},
  };
  for (const auto& c : cases) {
    const auto calls = V4MessageReader::decodeToolCalls(c.text);
    EXPECT_EQ(calls ? std::optional<std::size_t>(calls->size()) : std::nullopt, c.count) << c.text;
  }
  const auto calls = V4MessageReader::decodeToolCalls(
      R"([{"id":"a","name":"n","arguments":"{}","displayDescription":"d","result":{"content":"out"}},)"
      R"( {"id":"b","name":"n","arguments":"{}","result":{"content":"x","isError":true,"duration":1.5,)"
      R"( "imageAttachments":[{"mimeType":"image/png","base64Data":"AA=="}]}}])");
  ASSERT_TRUE(calls);
  EXPECT_EQ(calls->at(0).displayDescription, "d");
  EXPECT_EQ(calls->at(0).authorizationState, std::nullopt);
  EXPECT_FALSE(calls->at(0).result->isError);
  EXPECT_EQ(calls->at(0).result->duration, std::nullopt);
  EXPECT_TRUE(calls->at(1).result->isError);
  EXPECT_EQ(calls->at(1).result->duration, 1.5);
  EXPECT_EQ(calls->at(1).result->imageAttachments.at(0).data, "AA==");
}

// --- The migration over the reader.

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginMessageManager/MessageLegacyMigration.hpp"

namespace {

class MessageLegacyMigrationTest : public ::testing::Test {
 protected:
  void run() {
    kivo::platform::async::ScopedMainActor main;
    MessageLegacyMigration migration(V4MessageReader::make(legacy.root), store.store_, store.directory);
    kivo::platform::async::spawn(migration.run());
    main.runUntilIdle();
  }
  fs::path marker() const { return store.directory / "migration_state.json"; }
  std::optional<std::int64_t> markedCount() const {
    if (!fs::exists(marker())) return std::nullopt;
    const auto json = kivo::platform::json::parse(kivo::platform::paths::readFile(marker()));
    EXPECT_EQ(json.at("completed"), true);
    EXPECT_TRUE(json.at("completedAt").get<std::string>().ends_with("Z"));
    return json.at("importedCount").get<std::int64_t>();
  }
  std::size_t stored() {
    std::lock_guard guard(store.store_->lock);
    return store.store_->allMessageIDs().value().size();
  }

  LegacyFixture legacy;
  struct Store {
    fs::path directory = kivo::test::makeTempDirectory("messages") / "store";
    std::shared_ptr<MessageStore> store_ = std::make_shared<MessageStore>(directory);
  } store;
};

}  // namespace

TEST_F(MessageLegacyMigrationTest, ImportsOnceAndSkipsWhatTheStoreHolds) {
  legacy.add({messageUUID(1), conversation, "user", "a", 1});
  legacy.add({messageUUID(2), conversation, "assistant", "b", 2});
  legacy.add({messageUUID(3), messageUUID(901), "user", "c", 3});
  store.store_->insert(kivo::test::makeMessage(messageUUID(2), conversation, 1));
  run();
  EXPECT_EQ(markedCount(), 2);
  EXPECT_EQ(stored(), 3u);
  EXPECT_EQ(store.store_->message(messageUUID(1))->createdAt, Date::fromTimeIntervalSinceReferenceDate(1));

  legacy.add({messageUUID(4), conversation, "user", "late", 4});
  run();  // complete under `once`: the legacy data is not read again
  EXPECT_EQ(stored(), 3u);

  MessageLegacyMigration::policy = MessageLegacyMigration::MigrationPolicy::always;
  run();
  run();
  MessageLegacyMigration::policy = MessageLegacyMigration::MigrationPolicy::once;
  EXPECT_EQ(markedCount(), 0);
  EXPECT_EQ(stored(), 4u);
}

TEST_F(MessageLegacyMigrationTest, MarkersThatAreNotCompleteLetTheRunProceed) {
  legacy.add({messageUUID(1), conversation, "user", "a", 1});
  std::int64_t expected = 1;  // the message comes in on the first run only
  for (const std::string text :
       {R"({"completed": false})", R"({"completed": "true"})", R"({"importedCount": 3})", "not json", "[true]"}) {
    kivo::platform::paths::writeFileAtomically(marker(), text);
    run();
    EXPECT_EQ(markedCount(), expected) << text;
    expected = 0;
  }
  EXPECT_EQ(stored(), 1u);
}

TEST_F(MessageLegacyMigrationTest, WithoutLegacyDataNoMarkerIsWritten) {
  fs::remove(legacy.root / "Core" / "Kivo.db");
  run();
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(MessageLegacyMigrationTest, AnEmptyLegacyStoreIsComplete) {
  run();
  EXPECT_EQ(markedCount(), 0);
}

TEST_F(MessageLegacyMigrationTest, AFailedConversationLeavesNoMarkerAndIsRetried) {
  const UUID failing = messageUUID(902);
  legacy.add({messageUUID(1), conversation, "user", "a", 1});
  legacy.add({messageUUID(2), failing, "user", "b", 2});
  legacy.add({messageUUID(3), failing, "user", "b", 3});
  legacy.add({messageUUID(4), messageUUID(903), "user", "c", 4});
  auto connection = store.store_->container()->openConnection(persistence::OpenMode::readWrite);
  connection.execute("CREATE TRIGGER refuse BEFORE INSERT ON ZMESSAGEMODEL WHEN NEW.ZCONVERSATIONID = '" +
                     failing.uuidString() + "' BEGIN SELECT RAISE(ABORT, 'full'); END");
  run();
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(stored(), 2u);

  connection.execute("DROP TRIGGER refuse");
  run();
  EXPECT_EQ(markedCount(), 2);  // only what this run inserted
  EXPECT_EQ(stored(), 4u);
}

TEST_F(MessageLegacyMigrationTest, StoredIdsThatCannotBeReadEndTheRunWithoutAMarker) {
  legacy.add({messageUUID(1), conversation, "user", "a", 1});
  store.store_->insert(kivo::test::makeMessage(messageUUID(1), conversation, 1));
  // The table hides behind a view that takes inserts but fails every read.
  auto connection = store.store_->container()->openConnection(persistence::OpenMode::readWrite);
  connection.execute(
      "ALTER TABLE ZMESSAGEMODEL RENAME TO ZKEPT;"
      "CREATE VIEW ZMESSAGEMODEL AS SELECT * FROM ZKEPT WHERE json_extract('not json', '$') IS NULL;"
      "CREATE TRIGGER passOn INSTEAD OF INSERT ON ZMESSAGEMODEL BEGIN INSERT INTO ZKEPT (ZID, ZCONVERSATIONID, "
      "ZROLE, ZCONTENT, ZCREATEDAT, ZISERROR) VALUES (NEW.ZID, NEW.ZCONVERSATIONID, NEW.ZROLE, NEW.ZCONTENT, "
      "NEW.ZCREATEDAT, NEW.ZISERROR); END;");
  run();
  EXPECT_FALSE(fs::exists(marker()));
  auto count = connection.prepare("SELECT count(*) FROM ZKEPT");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column(0).integer(), 1);  // the stored message was not imported a second time
}

TEST_F(MessageLegacyMigrationTest, AttachmentsThatCannotBeReadFailTheRun) {
  legacy.add({messageUUID(1), conversation, "user", "a", 1});
  legacy.addAttachment(messageUUID(11), messageUUID(1), "png");
  legacy.connection.execute("ALTER TABLE ZIMAGEATTACHMENTENTITY DROP COLUMN ZDATA");
  run();
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(stored(), 0u);  // not imported without its image

  legacy.connection.execute("ALTER TABLE ZIMAGEATTACHMENTENTITY ADD COLUMN ZDATA BLOB");
  run();
  EXPECT_EQ(markedCount(), 1);
}

TEST(LegacyDataRootDirectoryTest, FindsTheVersionFourSibling) {
  const auto base = kivo::test::makeTempDirectory("roots");
  fs::create_directories(base / "db_production_v6");
  EXPECT_EQ(legacyDataRootDirectory(base / "db_production_v6"), std::nullopt);
  fs::create_directories(base / "db_production_v4");
  EXPECT_EQ(legacyDataRootDirectory(base / "db_production_v6"), base / "db_production_v4");
}

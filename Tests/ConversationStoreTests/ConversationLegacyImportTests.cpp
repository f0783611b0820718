#include <gtest/gtest.h>

#include <filesystem>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginConversationManager/ConversationLegacyMigration.hpp"
#include "PluginConversationManager/ConversationStoreLocation.hpp"
#include "PluginConversationManager/V4ConversationReader.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "StoreTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace kivo::plugin_conversation_manager;
using namespace kivo::provider_conversation;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::test::LegacyConversationRow;
using kivo::test::onStore;
using kivo::test::uuid;
using Phase = ConversationMigrationProgressStore::Phase;

namespace {

std::vector<std::string> snapshotDirectories() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kivo::platform::paths::temporaryDirectory())) {
    const auto name = entry.path().filename().string();
    if (name.rfind("kivo_v4_conversation_migration_", 0) == 0) names.push_back(name);
  }
  return names;
}

V4ConversationReader::ReadResult read(V4ConversationReader& reader) {
  std::optional<V4ConversationReader::ReadResult> result;
  reader.executor()->dispatchSync([&] { result = reader.readConversations(); });
  return *result;
}

void cleanup(V4ConversationReader& reader) {
  reader.executor()->dispatchSync([&] { reader.cleanupSnapshot(); });
}

// Seconds since 2001 a few days ago, so that the ledger keeps the day.
// Five days before the test process started, in whole seconds: one base for every call, so that a
// fixture and the expectations about it agree even when a second boundary passes between them.
double recent2001(double offset) {
  static const double base = std::floor(Date::now().timeIntervalSinceReferenceDate()) - 5 * 86400.0;
  return base + offset;
}

}  // namespace

TEST(V4ConversationReaderTest, ReadsACopyOfTheEarlierDatabaseOldestFirstWithItsIdsDatesAndSettings) {
  const auto root = kivo::test::makeTempDirectory() / "db_production_v4";
  const auto file = kivo::test::writeLegacyDatabase(root, {{.id = uuid(2),
                                                            .title = "second",
                                                            .createdAt = 200.5,
                                                            .updatedAt = 300.25,
                                                            .projectId = "/work",
                                                            .providerId = "openai",
                                                            .model = "gpt-4o",
                                                            .chatMode = "A2",
                                                            .verbosity = "normal",
                                                            .languagePreference = "English"},
                                                           {.id = uuid(1),
                                                            .title = "first",
                                                            .createdAt = 100,
                                                            .updatedAt = 150,
                                                            .providerId = "openai",
                                                            .chatMode = "fly",
                                                            .verbosity = "v9"}});
  const auto sourceBytes = kivo::platform::paths::readFile(file);
  auto reader = V4ConversationReader::make(root);
  EXPECT_TRUE(reader->hasLegacyData());

  const auto result = read(*reader);
  ASSERT_EQ(result.conversations.size(), 2u);
  EXPECT_EQ(result.unreadableRowCount, 0u);
  const auto& first = result.conversations[0];
  const auto& second = result.conversations[1];
  EXPECT_EQ(first.id, uuid(1));
  EXPECT_EQ(first.automationLevel, std::nullopt);
  EXPECT_EQ(first.verbosity, std::nullopt);
  EXPECT_EQ(first.modelID, std::nullopt);  // a provider without a model
  EXPECT_EQ(second.id, uuid(2));
  EXPECT_EQ(second.title, "second");
  EXPECT_EQ(second.createdAt, Date::fromTimeIntervalSinceReferenceDate(200.5));
  EXPECT_EQ(second.updatedAt, Date::fromTimeIntervalSinceReferenceDate(300.25));
  EXPECT_EQ(second.lastMessageAt, second.updatedAt);
  EXPECT_EQ(second.projectPath, "/work");
  EXPECT_EQ(second.automationLevel, AutomationLevel::build);
  EXPECT_EQ(second.verbosity, ResponseVerbosity::standard);
  EXPECT_EQ(second.language, ConversationLanguage::english);
  EXPECT_EQ(second.reasoningEffort, std::nullopt);
  EXPECT_EQ(second.modelID, kivo::kit_llm::LLMModelID::make("openai", "gpt-4o")->rawValue());

  // A second read reuses the copy; after clean-up the next one makes a new copy.
  const auto copies = snapshotDirectories();
  ASSERT_EQ(copies.size(), 1u);
  read(*reader);
  EXPECT_EQ(snapshotDirectories(), copies);
  cleanup(*reader);
  EXPECT_TRUE(snapshotDirectories().empty());
  read(*reader);
  ASSERT_EQ(snapshotDirectories().size(), 1u);
  EXPECT_NE(snapshotDirectories(), copies);
  cleanup(*reader);
  EXPECT_EQ(kivo::platform::paths::readFile(file), sourceBytes);
}

TEST(V4ConversationReaderTest, ReportsWhatItCannotFindOpenOrRead) {
  const auto base = kivo::test::makeTempDirectory();
  EXPECT_FALSE(V4ConversationReader::make(std::nullopt)->hasLegacyData());
  fs::create_directories(base / "empty" / "Core");
  EXPECT_FALSE(V4ConversationReader::make(base / "empty")->hasLegacyData());
  try {
    read(*V4ConversationReader::make(base / "empty"));
    FAIL();
  } catch (const V4ConversationReaderError& error) {
    EXPECT_EQ(error.kind(), V4ConversationReaderError::Kind::legacyDataNotFound);
  }

  fs::create_directories(base / "text" / "Core");
  kivo::platform::paths::writeFileAtomically(base / "text" / "Core" / "Kivo.db", std::string(4096, 'z'));
  try {
    read(*V4ConversationReader::make(base / "text"));
    FAIL();
  } catch (const V4ConversationReaderError& error) {
    EXPECT_EQ(error.kind(), V4ConversationReaderError::Kind::openFailed);
  }
  EXPECT_TRUE(snapshotDirectories().empty());  // the failed copy is gone

  // Rows without a usable id or dates are left out and counted.
  const auto root = base / "partial";
  const auto file =
      kivo::test::writeLegacyDatabase(root, {{.id = uuid(1), .title = "ok", .createdAt = 1, .updatedAt = 2},
                                             {.id = std::nullopt, .title = "no id", .createdAt = 3}});
  auto reader = V4ConversationReader::make(root);
  const auto result = read(*reader);
  EXPECT_EQ(result.conversations.size(), 1u);
  EXPECT_EQ(result.unreadableRowCount, 1u);
  cleanup(*reader);

  EXPECT_EQ(V4ConversationReader::legacyRootDirectory(base / "db_production_v5"), std::nullopt);
  fs::create_directories(base / "db_production_v4");
  EXPECT_EQ(V4ConversationReader::legacyRootDirectory(base / "db_production_v5"), base / "db_production_v4");
}

namespace {

class ConversationLegacyMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = kivo::test::makeTempDirectory();
    legacyRoot_ = base_ / "db_production_v4";
    storeDirectory_ = base_ / "db_production_v5" / "com.vorlane.kivo.plugin.conversation-manager";
    store_ = ConversationStore::open(storeDirectory_);
    progress_ = std::make_shared<ConversationMigrationProgressStore>();
  }

  void run(std::shared_ptr<V4ConversationReader> reader) {
    kivo::platform::async::ScopedMainActor main;
    ConversationLegacyMigration migration(std::move(reader), store_, progress_, storeDirectory_);
    kivo::platform::async::spawn(migration.run());
    main.runUntilIdle();
  }
  void run() { run(V4ConversationReader::make(legacyRoot_)); }

  fs::path marker() const { return storeDirectory_ / "migration_state.json"; }
  kivo::platform::json::Json markerJson() const {
    return kivo::platform::json::parse(kivo::platform::paths::readFile(marker()));
  }
  std::int64_t stored() {
    return onStore(*store_, [](ConversationStore& s) { return s.countByProject(std::nullopt, true); });
  }

  fs::path base_, legacyRoot_, storeDirectory_;
  std::shared_ptr<ConversationStore> store_;
  std::shared_ptr<ConversationMigrationProgressStore> progress_;
};

}  // namespace

TEST_F(ConversationLegacyMigrationTest, ImportsThePreviousVersionOnceInOrderWithItsDatesAndIds) {
  kivo::test::writeLegacyDatabase(
      legacyRoot_, {{.id = uuid(3), .title = "c", .createdAt = recent2001(300), .updatedAt = recent2001(900)},
                    {.id = uuid(1), .title = "a", .createdAt = recent2001(100), .updatedAt = recent2001(700)},
                    {.id = uuid(2), .title = "b", .createdAt = recent2001(200), .updatedAt = recent2001(800)}});
  std::vector<Phase> phases;
  auto subscription = progress_->observePhase([&](Phase phase) { phases.push_back(phase); });
  run();
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::idle, Phase::running, Phase::completed}));
  EXPECT_EQ(progress_->readCount(), 3);
  EXPECT_EQ(progress_->importedCount(), 3);
  const auto json = markerJson();
  EXPECT_EQ(json["completed"], true);
  EXPECT_EQ(json["importedCount"], 3);
  EXPECT_TRUE(Date::fromISO8601(json["completedAt"].get<std::string>()).has_value());
  EXPECT_TRUE(snapshotDirectories().empty());

  // Newest activity first: the imported conversations keep their ids and times.
  const auto page =
      onStore(*store_, [](ConversationStore& s) { return s.fetchPage(10, std::nullopt, std::nullopt, true); });
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].id, uuid(3));
  EXPECT_EQ(page[2].id, uuid(1));
  EXPECT_EQ(page[2].createdAt, Date::fromTimeIntervalSinceReferenceDate(recent2001(100)));
  EXPECT_EQ(page[2].lastMessageAt, Date::fromTimeIntervalSinceReferenceDate(recent2001(700)));
  const auto series =
      onStore(*store_, [](ConversationStore& s) { return s.dailyCountSeries(14, std::nullopt, false, Date::now()); });
  EXPECT_EQ(series.totalCount(), 3);

  // The marker holds: a later start touches nothing, even with new legacy rows.
  fs::remove(legacyRoot_ / "Core" / "Kivo.db");
  kivo::test::writeLegacyDatabase(legacyRoot_, {{.id = uuid(4), .title = "d", .createdAt = 1, .updatedAt = 1}});
  auto again = std::make_shared<ConversationMigrationProgressStore>();
  progress_ = again;
  run();
  EXPECT_EQ(progress_->phase(), Phase::idle);
  EXPECT_EQ(stored(), 3);
}

TEST_F(ConversationLegacyMigrationTest, RunsAgainWhenTheMarkerIsNotACompletedOneAndSkipsWhatIsStored) {
  kivo::test::writeLegacyDatabase(
      legacyRoot_, {{.id = uuid(1), .title = "a", .createdAt = recent2001(1), .updatedAt = recent2001(2)}});
  for (const char* text : {R"({"completed": false})", "not json"}) {
    kivo::platform::paths::writeFileAtomically(marker(), text);
    progress_ = std::make_shared<ConversationMigrationProgressStore>();
    run();
    EXPECT_EQ(progress_->phase(), Phase::completed) << text;
    EXPECT_EQ(markerJson()["completed"], true);
  }
  EXPECT_EQ(markerJson()["importedCount"], 0);  // the second run found it stored already
  EXPECT_EQ(stored(), 1);
}

TEST_F(ConversationLegacyMigrationTest, WithoutLegacyDataNothingHappensAndAnEmptyDatabaseCompletes) {
  run(nullptr);
  run();
  EXPECT_EQ(progress_->phase(), Phase::idle);
  EXPECT_FALSE(fs::exists(marker()));

  kivo::test::writeLegacyDatabase(legacyRoot_, {});
  run();
  EXPECT_EQ(progress_->phase(), Phase::completed);
  EXPECT_EQ(progress_->readCount(), 0);
  EXPECT_EQ(markerJson()["importedCount"], 0);
}

TEST_F(ConversationLegacyMigrationTest, FailuresLeaveNoMarkerSoTheNextStartTriesAgain) {
  // A legacy table without its title column cannot be read.
  fs::create_directories(legacyRoot_ / "Core");
  kivo::platform::persistence::Connection::open(legacyRoot_ / "Core" / "Kivo.db")
      .execute("CREATE TABLE ZCONVERSATION (Z_PK INTEGER PRIMARY KEY, ZID BLOB, ZCREATEDAT TIMESTAMP)");
  run();
  EXPECT_EQ(progress_->phase(), Phase::failed);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(snapshotDirectories().empty());

  // The store refuses the import after a good read.
  fs::remove_all(legacyRoot_);
  kivo::test::writeLegacyDatabase(
      legacyRoot_, {{.id = uuid(1), .title = "a", .createdAt = recent2001(1), .updatedAt = recent2001(2)},
                    {.id = uuid(2), .title = "b", .createdAt = recent2001(3), .updatedAt = recent2001(4)}});
  kivo::test::rawStore(storeDirectory_)
      .execute("CREATE TRIGGER refuse BEFORE INSERT ON ZCONVERSATIONMODEL BEGIN SELECT RAISE(ABORT, 'no'); END");
  progress_ = std::make_shared<ConversationMigrationProgressStore>();
  run();
  EXPECT_EQ(progress_->phase(), Phase::failed);
  EXPECT_EQ(progress_->readCount(), 2);
  EXPECT_EQ(progress_->importedCount(), 0);
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ConversationLegacyMigrationTest, ARowThatCannotBeReadKeepsTheImportIncomplete) {
  kivo::test::writeLegacyDatabase(
      legacyRoot_, {{.id = uuid(1), .title = "a", .createdAt = recent2001(1), .updatedAt = recent2001(2)},
                    {.id = std::nullopt, .title = "lost", .createdAt = recent2001(3), .updatedAt = recent2001(4)}});
  run();
  EXPECT_EQ(progress_->phase(), Phase::failed);
  EXPECT_EQ(progress_->importedCount(), 1);
  EXPECT_EQ(stored(), 1);
  EXPECT_FALSE(fs::exists(marker()));
}

namespace {

class FixedStorage final : public kivo::provider_storage::StorageProviding {
 public:
  explicit FixedStorage(fs::path root) : root_(std::move(root)) {}
  fs::path dataRootDirectory() const override { return root_; }
  fs::path directory(const std::string& name) override { return root_ / name; }
  fs::path coreDirectory() override { return root_ / "Core"; }

 private:
  fs::path root_;
};

}  // namespace

TEST(ConversationStoreLocationTest, WithAStorageServiceTheStoreLivesInThePluginDirectoryBesideTheEarlierRoot) {
  const auto base = kivo::test::makeTempDirectory();
  FixedStorage storage(base / "db_production_v5");
  EXPECT_EQ(ConversationStoreLocation::resolve(&storage, "plugin").legacyDataRoot, std::nullopt);
  fs::create_directories(base / "db_production_v4");
  const auto location = ConversationStoreLocation::resolve(&storage, "plugin");
  EXPECT_EQ(location.directory, base / "db_production_v5" / "plugin");
  EXPECT_EQ(location.legacyDataRoot, base / "db_production_v4");
}

TEST(ConversationStoreLocationTest, WithoutAStorageServiceTheStoreIsPrivateAndNothingIsImported) {
  // Something planted where a shared temporary directory would have been looked at.
  kivo::test::writeLegacyDatabase(kivo::platform::paths::temporaryDirectory() / "Kivo" / "db_production_v4",
                                  {{.id = uuid(1), .title = "planted", .createdAt = 1, .updatedAt = 1}});
  const auto location = ConversationStoreLocation::resolve(nullptr, "com.vorlane.kivo.plugin.conversation-manager");
  EXPECT_EQ(location.directory, ConversationStore::defaultDirectory());
  EXPECT_EQ(location.legacyDataRoot, std::nullopt);
  fs::remove_all(kivo::platform::paths::temporaryDirectory() / "Kivo");
}

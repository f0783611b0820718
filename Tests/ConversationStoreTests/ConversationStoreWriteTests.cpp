/*
 * Runs a conversation store on a temporary directory and checks what its writes leave behind.
 * Operations go through the fixture's `on`, which runs them on the store and hands back the
 * result. The effects are then read as rows through a fresh model context, as counts in the
 * ledger, and in places straight from the database file. Failures are provoked by a second, raw
 * connection that installs triggers or a view in the same database. A recurring rule is that the
 * ledger counts conversations created, so a failed save adds nothing and a deletion takes nothing
 * away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "StoreTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::plugin_conversation_manager;
using namespace kivo::provider_conversation;
namespace persistence = kivo::platform::persistence;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::test::at1970;
using kivo::test::onStore;
using kivo::test::uuid;

namespace {

// Seconds since 1970 a few days ago plus `offset`: recent enough for the ledger to keep its day. The
// base is taken once, so that a test never sees two bases on either side of a second's turn.
double recent(double offset) {
  // `floor` keeps the base a whole number, so sums with whole offsets are exact and the tests can
  // compare stored times with ==. If now is 1000000.7, the base is 1000000 - 259200 = 740800 and
  // `recent(1000)` is 741800.
  static const double base = std::floor(Date::now().timeIntervalSince1970()) - 3 * 86400.0;
  return base + offset;
}

// Keeps the directory beside the store so that tests can open the same database raw, or close the
// store and open it again on the same files.
class ConversationStoreWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = kivo::test::makeTempDirectory() / "store";
    store_ = ConversationStore::open(directory_);
  }

  // The plain `auto` return type gives back a value, never a reference, so ledger counts fetched
  // this way are a snapshot that later work on the store doesn't change.
  template <class F>
  auto on(F function) {
    return onStore(*store_, function);
  }

  // The title is padded with white space on purpose, so that a stored "conversation" proves the
  // trimming. Passing `parent` makes the row a child, which the ledger counts under a separate
  // key.
  void create(int n, double createdAt, std::optional<std::string> projectPath = std::nullopt,
              std::optional<int> parent = std::nullopt) {
    on([&](ConversationStore& s) {
      s.insertConversation({.id = uuid(n),
                            .title = " conversation \n",
                            .createdAt = at1970(recent(createdAt)),
                            .verbosity = ResponseVerbosity::brief,
                            .modelID = "kivo-model-v1:p:m",
                            .projectPath = projectPath,
                            .parentConversationID = parent ? std::optional(uuid(*parent)) : std::nullopt});
    });
  }

  // Reads through a new context, so it sees what was saved and not objects some other context
  // still holds. `at(0)` throws when there is no such row, which fails the test.
  ConversationModel stored(int n) {
    return on([&](ConversationStore& s) {
      persistence::ModelContext context(s.container());
      return ConversationModel::fetch(context, {persistence::Predicate::equal("id", uuid(n).uuidString())}).at(0);
    });
  }

  // Adds up the counts over all days, projects and both parent flags, for tests that care how many
  // were counted and not where.
  std::int64_t ledgerTotal() {
    std::int64_t total = 0;
    for (const auto& [key, count] : on([](ConversationStore& s) { return s.ledger().counts(); })) total += count;
    return total;
  }

  std::filesystem::path directory_;
  std::shared_ptr<ConversationStore> store_;
};

ConversationSummary legacySummary(int n, double createdAt) {
  return ConversationSummary::make({.id = uuid(n),
                                    .title = "old",
                                    .preview = "p",
                                    .createdAt = at1970(recent(createdAt)),
                                    .updatedAt = at1970(recent(createdAt + 1))});
}

}  // namespace

TEST_F(ConversationStoreWriteTest, CreationStoresTheRowAndCountsItOnce) {
  create(1, 1000, "/p");
  create(2, 2000, "/p", 1);
  const auto row = stored(2);
  EXPECT_EQ(row.title, "conversation");
  EXPECT_EQ(row.preview, "");
  EXPECT_EQ(row.updatedAt, recent(2000));
  // With no message yet, the last message time starts as the creation time, and the sort key is
  // built from that same time.
  EXPECT_EQ(row.lastMessageAt, recent(2000));
  EXPECT_EQ(row.sortKey, ConversationModel::makeSortKey(uuid(2).uuidString(), recent(2000)));
  EXPECT_EQ(row.verbosityRaw, "v1");
  EXPECT_EQ(row.modelID, "kivo-model-v1:p:m");
  EXPECT_EQ(row.parentConversationID, uuid(1).uuidString());
  // Binding the returned value to a const reference extends its life to the end of the test.
  const auto& counts = on([](ConversationStore& s) { return s.ledger().counts(); });
  // The key is day, project and whether there is a parent. The two rows differ in the last part,
  // so they are counted separately, 1 and 1, even when they fall on the same day.
  EXPECT_EQ(counts.at({ConversationCountLedger::dayKey(at1970(recent(2000))), "/p", true}), 1);
  EXPECT_EQ(counts.at({ConversationCountLedger::dayKey(at1970(recent(1000))), "/p", false}), 1);

  // A failed save is thrown unlogged and counts nothing.
  kivo::test::rawStore(directory_)
      .execute("CREATE TRIGGER refuse BEFORE INSERT ON ZCONVERSATIONMODEL BEGIN SELECT RAISE(ABORT, 'full'); END");
  kivo::test::StoreLogCapture log;
  EXPECT_THROW(create(3, 3000), persistence::PersistenceError);
  EXPECT_TRUE(log.lines().empty());
  // Still the two from before the trigger; the refused third creation left no trace.
  EXPECT_EQ(ledgerTotal(), 2);
}

TEST_F(ConversationStoreWriteTest, AStoreOpenedWithoutItsLedgerCountsItsRowsBeforeItsFirstOperation) {
  create(1, 1000, "/p");
  create(2, 2000, "/p", 1);
  // The store has to be closed before its ledger files are deleted, or the open ledger could go on
  // using or rewriting them.
  store_.reset();
  // Matching by prefix removes the ledger's other files along with the JSON file, so the counts
  // below can come only from the stored rows.
  for (const auto& entry : std::filesystem::directory_iterator(directory_))
    if (entry.path().filename().string().starts_with("conversation-count-ledger")) std::filesystem::remove(entry.path());

  store_ = ConversationStore::open(directory_);
  // The first operation after the open finds the seed done.
  const auto counts = on([](ConversationStore& s) { return s.ledger().counts(); });
  EXPECT_EQ(counts.at({ConversationCountLedger::dayKey(at1970(recent(1000))), "/p", false}), 1);
  EXPECT_EQ(counts.at({ConversationCountLedger::dayKey(at1970(recent(2000))), "/p", true}), 1);
  // The seeded ledger is also written back to disk, not just held in memory.
  EXPECT_TRUE(std::filesystem::exists(directory_ / "conversation-count-ledger-v2.json"));
}

TEST_F(ConversationStoreWriteTest, CreationsQueuedWhileTheStoreIsBusyShareOneCommitAndItsOutcome) {
  // Three creations queued behind a busy store, then three more behind a refusing row.
  struct Case {
    std::vector<int> ids;
    std::optional<int> refused;
  };
  // The second round runs on the store left by the first. Its trigger refuses only row 5, yet 4
  // and 6 must fail too because the three share one commit.
  for (const Case& c : {Case{{1, 2, 3}, std::nullopt}, Case{{4, 5, 6}, 5}}) {
    if (c.refused) {
      kivo::test::rawStore(directory_)
          .execute("CREATE TRIGGER refuse BEFORE INSERT ON ZCONVERSATIONMODEL WHEN NEW.ZID = '" +
                   uuid(*c.refused).uuidString() + "' BEGIN SELECT RAISE(ABORT, 'full'); END");
    }
    // The posted task blocks the store's executor until the promise is set, so all three inserts
    // are queued before the first can run. Without it the first might be committed alone.
    // `share()` makes the future copyable, and so the lambda that captures it.
    std::promise<void> release;
    store_->executor()->post([busy = release.get_future().share()] { busy.wait(); });
    std::mutex mutex;
    std::vector<std::exception_ptr> outcomes;
    for (const int n : c.ids) {
      // The callback refers to locals of this loop pass, so it must have run before the pass ends;
      // the empty operation after the release waits for that.
      store_->enqueueInsert({.id = uuid(n), .createdAt = at1970(recent(n)), .projectPath = "/batch"},
                            [&](std::exception_ptr error) {
                              std::lock_guard lock(mutex);
                              outcomes.push_back(error);
                            });
    }
    release.set_value();
    on([](ConversationStore&) {});  // behind the batch
    ASSERT_EQ(outcomes.size(), 3u);
    // The outcome is common to the batch: no errors in the first round, three in the second.
    for (const auto& error : outcomes) EXPECT_EQ(error != nullptr, c.refused.has_value());
    // Three after both rounds: the first adds 1, 2 and 3, the second adds nothing.
    EXPECT_EQ(on([](ConversationStore& s) { return s.countByProject("/batch", true); }), 3);
  }
  EXPECT_EQ(ledgerTotal(), 3);
  // One addition in the ledger's journal for the whole batch.
  const auto journal = on([](ConversationStore& s) { return *s.ledger().journalURL(); });
  const std::string text = kivo::platform::paths::readFile(journal);
  // Read after both rounds, so it also shows that the refused batch appended no line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(ConversationStoreWriteTest, SingleRecordUpdatesWriteTheirFieldsAndStampTheUpdateTime) {
  create(1, 1000);
  EXPECT_TRUE(on([](ConversationStore& s) { return s.updateTitle(uuid(1), "\t Renamed  \n"); }));
  EXPECT_EQ(stored(1).title, "Renamed");
  // The row was created about three days back, so a stamp of the current time is clearly later.
  EXPECT_GT(stored(1).updatedAt, recent(1000));
  // A blank title is accepted, not rejected: the update reports success and the conversation then
  // counts as untitled.
  EXPECT_TRUE(on([](ConversationStore& s) { return s.updateTitle(uuid(1), "   "); }));
  EXPECT_EQ(on([](ConversationStore& s) { return s.untitledConversations(5); }), std::vector<UUID>{uuid(1)});

  // 500 lies far before the creation time, which shows that the given time is taken as it is and
  // not held to the later of the two. The sort key has to move with it, or the order would no
  // longer match the time.
  EXPECT_TRUE(on([](ConversationStore& s) { return s.updateLastMessageAt(uuid(1), at1970(500)); }));
  EXPECT_EQ(stored(1).lastMessageAt, 500);
  EXPECT_EQ(stored(1).sortKey, ConversationModel::makeSortKey(uuid(1).uuidString(), 500));

  // Identifiers are stored in normal form: the escape %2D stands for a hyphen that needs none, so
  // "a%2Db" becomes "a-b". Text that is no such identifier, like "gpt-4", clears the field, and
  // the update still returns true.
  EXPECT_TRUE(on([](ConversationStore& s) { return s.updateModelID(uuid(1), "kivo-model-v1:a%2Db:m"); }));
  EXPECT_EQ(stored(1).modelID, "kivo-model-v1:a-b:m");
  EXPECT_TRUE(on([](ConversationStore& s) { return s.updateModelID(uuid(1), "gpt-4"); }));
  EXPECT_EQ(stored(1).modelID, std::nullopt);

  // The && chain stops at the first false, so a true result means all four updates found the row.
  EXPECT_TRUE(on([](ConversationStore& s) {
    return s.updateVerbosity(uuid(1), ResponseVerbosity::chatGPT) &&
           s.updateReasoningEffort(uuid(1), ReasoningEffort::max) &&
           s.updateAutomationLevel(uuid(1), AutomationLevel::chat) &&
           s.updateLanguage(uuid(1), ConversationLanguage::english);
  }));
  auto row = stored(1);
  EXPECT_EQ(row.verbosityRaw, "v5");
  EXPECT_EQ(row.reasoningEffortRaw, "max");
  EXPECT_EQ(row.automationLevelRaw, "a1");
  EXPECT_EQ(row.languageRaw, "en");
  EXPECT_TRUE(on([](ConversationStore& s) { return s.updateReasoningEffort(uuid(1), std::nullopt); }));
  EXPECT_EQ(stored(1).reasoningEffortRaw, std::nullopt);

  // An unknown id is an ordinary outcome, reported by false alone and without a log line.
  kivo::test::StoreLogCapture log;
  EXPECT_FALSE(on([](ConversationStore& s) { return s.updateTitle(uuid(2), "x"); }));
  EXPECT_FALSE(on([](ConversationStore& s) { return s.updateLanguage(uuid(2), ConversationLanguage::chinese); }));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ConversationStoreWriteTest, DeletionRemovesOnlyTheListedRecordsAndNeverLowersTheLedger) {
  create(1, 1000);
  create(2, 1000);
  // The result says whether something was deleted: false for an empty list and for unknown ids
  // alone, true once one listed id exists, even beside an unknown one.
  EXPECT_FALSE(on([](ConversationStore& s) { return s.deleteConversations({}); }));
  EXPECT_FALSE(on([](ConversationStore& s) { return s.deleteConversations({uuid(8), uuid(9)}); }));
  EXPECT_TRUE(on([](ConversationStore& s) { return s.deleteConversations({uuid(1), uuid(9)}); }));
  EXPECT_EQ(on([](ConversationStore& s) { return s.countByProject(std::nullopt, true); }), 1);
  // One row is left, but two were created, and the ledger keeps that figure.
  EXPECT_EQ(ledgerTotal(), 2);
}

TEST_F(ConversationStoreWriteTest, TheModelIdentifierMigrationFoldsTheEarlierFieldsOnce) {
  // Builds a row as it looked with separate provider and model fields and no combined identifier.
  auto earlier = [](int n, std::string provider, std::string model) {
    ConversationModel row(uuid(n).uuidString(), "t", "", 10, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    row.providerId = std::move(provider);
    row.modelName = std::move(model);
    return row;
  };
  on([&](ConversationStore& s) {
    // Inserted through a context directly, because `insertConversation` has no part in writing
    // these earlier fields.
    persistence::ModelContext context(s.container());
    earlier(1, "openai", "gpt 4").insert(context);
    earlier(2, "openai", "").insert(context);
    context.save();
  });
  // The result counts identifiers made, not rows touched. Row 2 has an empty model name, so it
  // gets no identifier and isn't counted, but its earlier fields are cleared as well. That leaves
  // nothing to fold, and the second run returns 0.
  EXPECT_EQ(on([](ConversationStore& s) { return s.migrateModelIDs(); }), 1);
  EXPECT_EQ(stored(1).modelID, kivo::kit_llm::LLMModelID::make("openai", "gpt 4")->rawValue());
  EXPECT_EQ(stored(1).providerId, std::nullopt);
  EXPECT_EQ(stored(2).modelID, std::nullopt);
  EXPECT_EQ(stored(2).modelName, std::nullopt);
  EXPECT_EQ(on([](ConversationStore& s) { return s.migrateModelIDs(); }), 0);
}

TEST_F(ConversationStoreWriteTest, AnImportInsertsOnlyWhatIsNotStoredAndCountsIt) {
  create(2, 1000);
  const std::vector<ConversationSummary> summaries = {legacySummary(1, 100), legacySummary(2, 200),
                                                      legacySummary(3, 300)};
  // Of ids 1, 2 and 3, number 2 is already stored, so two are inserted and the ledger goes from 1
  // to 3. Running the same import again inserts and counts nothing.
  EXPECT_EQ(on([&](ConversationStore& s) { return s.importMigrated(summaries); }), 2);
  EXPECT_EQ(ledgerTotal(), 3);
  EXPECT_EQ(stored(2).title, "conversation");  // the stored one is left as it was
  EXPECT_EQ(on([](ConversationStore& s) { return s.fetchSummary(uuid(3)); }), summaries[2]);
  EXPECT_EQ(on([&](ConversationStore& s) { return s.importMigrated(summaries); }), 0);
  EXPECT_EQ(on([](ConversationStore& s) { return s.countByProject(std::nullopt, true); }), 3);
  EXPECT_EQ(ledgerTotal(), 3);
}

// The table is replaced by a view whose id column calls `json` on malformed text, which raises an
// error when read. Inserts still pass through the trigger into the renamed table, so only the
// failed read can stop the import. Carrying on as if no ids were stored would add a row and be
// caught by the count.
TEST_F(ConversationStoreWriteTest, AnImportThatCannotReadTheStoredIdentifiersInsertsNothing) {
  create(1, 1000);
  // The table's rows stay insertable, but reading their ids fails.
  kivo::test::rawStore(directory_)
      .execute(
          "ALTER TABLE ZCONVERSATIONMODEL RENAME TO ZREAL;"
          "CREATE VIEW ZCONVERSATIONMODEL AS SELECT Z_PK, Z_ENT, Z_OPT, json('unreadable') AS ZID, ZTITLE, ZPREVIEW,"
          " ZCREATEDAT, ZUPDATEDAT, ZLASTMESSAGEAT, ZSORTKEY, ZVERBOSITYRAW, ZREASONINGEFFORTRAW, ZLANGUAGERAW,"
          " ZAUTOMATIONLEVELRAW, ZMODELID, ZPROVIDERID, ZMODELNAME, ZPROJECTPATH, ZPARENTCONVERSATIONID FROM ZREAL;"
          "CREATE TRIGGER through INSTEAD OF INSERT ON ZCONVERSATIONMODEL BEGIN"
          " INSERT INTO ZREAL (Z_ENT, Z_OPT, ZID, ZTITLE, ZPREVIEW, ZCREATEDAT, ZUPDATEDAT)"
          " VALUES (NEW.Z_ENT, NEW.Z_OPT, NEW.ZID, NEW.ZTITLE, NEW.ZPREVIEW, NEW.ZCREATEDAT, NEW.ZUPDATEDAT); END;");
  kivo::test::StoreLogCapture log;
  EXPECT_THROW(on([](ConversationStore& s) { return s.importMigrated({legacySummary(1, 100)}); }),
               persistence::PersistenceError);
  EXPECT_EQ(log.lines().size(), 1u);
  auto raw = kivo::test::rawStore(directory_);
  // Counts the renamed table, past the view: the one row is the conversation created at the start.
  auto count = raw.prepare("SELECT count(*) FROM ZREAL");
  count.step();
  EXPECT_EQ(count.column(0), persistence::Value(1));
  EXPECT_EQ(ledgerTotal(), 1);
}

TEST_F(ConversationStoreWriteTest, AFailedImportSaveIsLoggedThrownAndCountsNothing) {
  kivo::test::rawStore(directory_)
      .execute("CREATE TRIGGER refuse BEFORE INSERT ON ZCONVERSATIONMODEL BEGIN SELECT RAISE(ABORT, 'no room'); END");
  // Unlike a failed creation, which is thrown without a log line, a failed import is both logged
  // once and thrown.
  kivo::test::StoreLogCapture log;
  EXPECT_THROW(on([](ConversationStore& s) { return s.importMigrated({legacySummary(1, 100)}); }),
               persistence::PersistenceError);
  // An ASSERT, since the next line indexes the first log entry and must not run on an empty list.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("迁移导入会话失败：no room"), std::string::npos);
  EXPECT_EQ(ledgerTotal(), 0);
}

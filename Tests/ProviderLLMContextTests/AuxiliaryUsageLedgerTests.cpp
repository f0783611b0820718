#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "ProviderLLMContext/AuxiliaryUsageLedger.hpp"
#include "ProviderLLMContext/AuxiliaryUsageStore.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using namespace kivo::provider_llm_context;

using Entries = std::vector<LLMAuxiliaryUsageEntry>;

class AuxiliaryUsageLedgerTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  fs::path directory = kivo::test::makeTempDirectory("llm-context") / "store";
  UUID conversation = UUID::random();

  template <class T>
  T await(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  // A ledger over the store in `directory`, as a restart would make it.
  std::shared_ptr<AuxiliaryUsageLedger> reopen() {
    return std::make_shared<AuxiliaryUsageLedger>(AuxiliaryUsageStore::open(directory));
  }

  LLMAuxiliaryUsageEntry entry(double seconds, LLMAuxiliaryPurpose purpose = LLMAuxiliaryPurpose::title) const {
    LLMAuxiliaryUsageEntry made;
    made.id = UUID::random();
    made.conversationID = conversation;
    made.purpose = purpose;
    made.date = Date::fromTimeIntervalSinceReferenceDate(seconds);
    return made;
  }
};

UUID idWithFirstByte(unsigned char first) {
  UUID::Storage bytes{};
  bytes[0] = std::byte{first};
  bytes[15] = std::byte{1};
  return UUID(bytes);
}

TEST_F(AuxiliaryUsageLedgerTest, ReadsComeByDateThenByIdAndSurviveARestart) {
  auto ledger = reopen();
  auto late = entry(300);
  auto tieHigh = entry(100);
  tieHigh.id = idWithFirstByte(0xF0);  // "F0…" sorts after "0A…" as text and as bytes
  auto tieLow = entry(100);
  tieLow.id = idWithFirstByte(0x0A);
  auto full = entry(200, LLMAuxiliaryPurpose::compaction);
  full.providerID = "p";
  full.modelName = "m";
  full.inputTokenCount = 1200;
  full.outputTokenCount = 300;
  full.cachedInputTokenCount = 5;
  full.cacheWriteInputTokenCount = 6;
  full.cacheTotalInputTokenCount = 1205;
  full.isEstimated = true;
  full.sourceLastMessageID = UUID::random();
  full.clearedTokenCount = 40;
  full.avoidedCompaction = true;
  for (const auto& next : {late, tieHigh, full, tieLow}) await(ledger->record(next));

  const Entries ordered{tieLow, tieHigh, full, late};
  EXPECT_EQ(await(ledger->entries(conversation)), ordered);
  EXPECT_EQ(await(reopen()->entries(conversation)), ordered) << "every field comes back from the file";
  EXPECT_TRUE(await(reopen()->entries(UUID::random())).empty());
}

TEST_F(AuxiliaryUsageLedgerTest, AFirstRecordLoadsTheStoredEntriesFirst) {
  const auto stored = entry(1);
  await(reopen()->record(stored));

  auto ledger = reopen();
  const auto added = entry(2);
  await(ledger->record(added));
  await(ledger->record(added));  // twice in memory, once in the file
  EXPECT_EQ(await(ledger->entries(conversation)), (Entries{stored, added, added}));
  EXPECT_EQ(await(reopen()->entries(conversation)), (Entries{stored, added}));
}

TEST_F(AuxiliaryUsageLedgerTest, RowsOfAnUnknownPurposeAreLeftOut) {
  const auto kept = entry(1);
  const auto bogus = entry(2);
  auto ledger = reopen();
  await(ledger->record(kept));
  await(ledger->record(bogus));
  {
    kivo::platform::persistence::ConnectionOptions options;
    options.mode = kivo::platform::persistence::OpenMode::readWrite;
    auto connection = kivo::platform::persistence::Connection::open(directory / "auxiliary-usage.sqlite", options);
    connection.execute("UPDATE ZAUXILIARYUSAGEMODEL SET ZPURPOSERAW = 'summary' WHERE ZID = '" + bogus.id.uuidString() +
                       "'");
  }
  EXPECT_EQ(await(reopen()->entries(conversation)), (Entries{kept}));
}

TEST_F(AuxiliaryUsageLedgerTest, RemovingAConversationForgetsAndDeletesItsEntries) {
  auto ledger = reopen();
  const auto other = UUID::random();
  auto elsewhere = entry(1);
  elsewhere.conversationID = other;
  await(ledger->record(entry(1)));
  await(ledger->record(elsewhere));
  await(ledger->removeEntries(conversation));
  EXPECT_TRUE(await(ledger->entries(conversation)).empty());
  EXPECT_TRUE(await(reopen()->entries(conversation)).empty());
  EXPECT_EQ(await(reopen()->entries(other)), (Entries{elsewhere}));
}

TEST_F(AuxiliaryUsageLedgerTest, ARemovalWinsOverTheFirstLoadStillFetching) {
  await(reopen()->record(entry(1)));

  // The read starts the first load and waits for the store; the removal comes in meanwhile and its
  // delete queues behind that fetch, which still reads the row.
  auto ledger = reopen();
  auto reading = kivo::platform::async::spawn(ledger->entries(conversation));
  auto removing = kivo::platform::async::spawn(ledger->removeEntries(conversation));
  mainActor.runUntilIdle();
  ASSERT_TRUE(reading.isFinished());
  ASSERT_TRUE(removing.isFinished());
  EXPECT_TRUE(reading.result().empty());
  EXPECT_TRUE(await(ledger->entries(conversation)).empty());
  EXPECT_TRUE(await(reopen()->entries(conversation)).empty());

  // A load after the removal is an ordinary one.
  const auto later = entry(2);
  await(ledger->record(later));
  EXPECT_EQ(await(ledger->entries(conversation)), (Entries{later}));
}

TEST_F(AuxiliaryUsageLedgerTest, WithoutAStoreEntriesLiveInMemoryOnly) {
  const fs::path blocked = kivo::test::makeTempDirectory("llm-context-blocked") / "file";
  { std::ofstream(blocked) << "not a directory"; }
  EXPECT_ANY_THROW(AuxiliaryUsageStore::open(blocked / "store"));

  auto ledger = std::make_shared<AuxiliaryUsageLedger>(nullptr);
  const auto recorded = entry(1);
  await(ledger->record(recorded));
  EXPECT_EQ(await(ledger->entries(conversation)), (Entries{recorded}));
  await(ledger->removeEntries(conversation));
  EXPECT_TRUE(await(ledger->entries(conversation)).empty());
}

}  // namespace

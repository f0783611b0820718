#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginConversationManager/ConversationCountLedger.hpp"
#include "StoreTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
namespace json = kivo::platform::json;
using kivo::platform::foundation::Calendar;
using kivo::platform::foundation::Date;
using kivo::plugin_conversation_manager::ConversationCountLedger;

namespace {

using Increment = ConversationCountLedger::Increment;
using Key = ConversationCountLedger::BucketKey;

std::string today() { return ConversationCountLedger::dayKey(Date::now()); }
std::string daysAgo(int days) {
  return ConversationCountLedger::dayKey(*Calendar::current().startOfDay(Date::now(), -days));
}

json::Json fileJson(const fs::path& file) { return json::parse(kivo::platform::paths::readFile(file)); }

}  // namespace

TEST(ConversationCountLedgerTest, WritesSortedCompactVersionTwoEntriesAndReadsThemBack) {
  const auto file = kivo::test::makeTempDirectory() / "store" / "conversation-count-ledger-v2.json";
  const std::string day = today();
  const std::string earlier = daysAgo(3);
  {
    ConversationCountLedger ledger(file);
    ledger.apply({});
    EXPECT_FALSE(fs::exists(file));  // an empty list touches nothing
    EXPECT_FALSE(fs::exists(*ledger.journalURL()));
    ledger.apply({{day, "/b", true, 1},
                  {day, "/b", false, 1},
                  {day, std::nullopt, false, 1},
                  {earlier, "/a", false, 1},
                  {day, "/b", false, 1}});
    ledger.compact();
  }
  const auto text = kivo::platform::paths::readFile(file);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const auto payload = json::parse(text);
  EXPECT_EQ(payload["version"], 2);
  EXPECT_EQ(payload["seeded"], false);
  const json::Json expected = json::Json::array({
      {{"day", earlier}, {"projectPath", "/a"}, {"isChildConversation", false}, {"count", 1}},
      {{"day", day}, {"isChildConversation", false}, {"count", 1}},
      {{"day", day}, {"projectPath", "/b"}, {"isChildConversation", false}, {"count", 2}},
      {{"day", day}, {"projectPath", "/b"}, {"isChildConversation", true}, {"count", 1}},
  });
  EXPECT_EQ(payload["entries"], expected);

  ConversationCountLedger reread(file);
  using Days = std::unordered_map<std::string, std::int64_t>;
  EXPECT_EQ(reread.dailyCounts(std::nullopt, false), (Days{{earlier, 1}, {day, 3}}));
  EXPECT_EQ(reread.dailyCounts(std::nullopt, true), (Days{{earlier, 1}, {day, 4}}));
  EXPECT_EQ(reread.dailyCounts("/b", false), (Days{{day, 2}}));
  EXPECT_EQ(reread.dailyCounts("/c", true), Days{});
  EXPECT_FALSE(reread.isSeeded());
}

TEST(ConversationCountLedgerTest, IgnoresFilesOfAnotherVersionOrShapeAndRewritesThemWhenSeeded) {
  const std::string day = today();
  const std::string entry = R"({"day":")" + day + R"(","isChildConversation":false,"count":4})";
  for (const std::string& content :
       {R"({"version":1,"seeded":true,"entries":[)" + entry + "]}",
        R"({"version":3,"seeded":true,"entries":[)" + entry + "]}", R"({"version":2,"entries":[)" + entry + "]}",
        R"({"version":2,"seeded":true,"entries":[{"day":")" + day + R"(","count":4}]})", std::string("not json")}) {
    const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
    kivo::platform::paths::writeFileAtomically(file, content);
    ConversationCountLedger ledger(file);
    ledger.loadIfNeeded();
    EXPECT_FALSE(ledger.isSeeded()) << content;
    EXPECT_TRUE(ledger.counts().empty()) << content;
    ledger.seed({{Key{day, std::nullopt, false}, 1}});
    const auto payload = fileJson(file);
    EXPECT_EQ(payload["version"], 2);
    EXPECT_EQ(payload["seeded"], true);
    EXPECT_EQ(payload["entries"][0]["count"], 1) << content;
  }
  // A null project path reads as none.
  const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
  kivo::platform::paths::writeFileAtomically(file,
                                             R"({"version":2,"seeded":true,"entries":[{"day":")" + day +
                                                 R"(","projectPath":null,"isChildConversation":false,"count":4}]})");
  ConversationCountLedger ledger(file);
  EXPECT_EQ(ledger.dailyCounts(std::nullopt, false).at(day), 4);
  EXPECT_TRUE(ledger.isSeeded());
}

TEST(ConversationCountLedgerTest, SeedingMergesByMaximumAndMarksTheLedgerSeededEvenWhenEmpty) {
  const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
  const Key bucket{today(), "/p", false};
  ConversationCountLedger ledger(file);
  ledger.seed({});
  EXPECT_TRUE(ledger.isSeeded());
  EXPECT_EQ(fileJson(file)["entries"], json::Json::array());
  ledger.apply({{bucket.day, bucket.projectPath, false, 3}});
  ledger.seed({{bucket, 2}});
  EXPECT_EQ(ledger.counts().at(bucket), 3);
  ledger.seed({{bucket, 5}});
  EXPECT_EQ(ledger.counts().at(bucket), 5);
}

TEST(ConversationCountLedgerTest, ForgetsDaysBeforeTheCutOffAndKeepsTheCutOffDay) {
  kivo::test::ScopedTimeZone zone("UTC");
  const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
  const Date today = *Calendar::current().startOfDay(Date::now());
  const std::string cutoff = ConversationCountLedger::dayKey(today - 730 * 86400.0);
  const std::string older = ConversationCountLedger::dayKey(today - 731 * 86400.0);
  ConversationCountLedger ledger(file);
  ledger.apply({{cutoff, std::nullopt, false, 1}, {older, std::nullopt, false, 1}});
  const auto counts = ledger.dailyCounts(std::nullopt, true);
  EXPECT_EQ(counts.count(cutoff), 1u);
  EXPECT_EQ(counts.count(older), 0u);
  ledger.compact();
  EXPECT_EQ(fileJson(file)["entries"].size(), 1u);
}

TEST(ConversationCountLedgerTest, CountsADayInTheLocalCalendar) {
  kivo::test::ScopedTimeZone zone("EST+5");
  // 2024-03-01 23:30 at UTC-5 is 2024-03-02 04:30 UTC.
  const Date lateEvening = Date::fromTimeIntervalSince1970(1709353800.0);
  EXPECT_EQ(ConversationCountLedger::dayKey(lateEvening), "2024-03-01");
  EXPECT_EQ(ConversationCountLedger::dayKey(lateEvening + 1800.0), "2024-03-02");
}

TEST(ConversationCountLedgerTest, LedgersOfTwoProcessesOnOneFileLoseNoneOfEachOthersCounts) {
  const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
  const std::string day = today();
  ConversationCountLedger first(file);
  ConversationCountLedger second(file);
  first.loadIfNeeded();
  second.loadIfNeeded();  // both started before either counted anything
  first.apply({{day, std::nullopt, false, 1}});
  second.apply({{day, std::nullopt, false, 1}});
  first.apply({{day, std::nullopt, false, 1}});
  EXPECT_EQ(ConversationCountLedger(file).dailyCounts(std::nullopt, false).at(day), 3);
  EXPECT_EQ(second.dailyCounts(std::nullopt, false).at(day), 3);
}

TEST(ConversationCountLedgerTest, CountsFromTheFileSaturateInsteadOfOverflowing) {
  // The file is shared with other processes and may hold any count; sums stop at the largest one.
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
  const std::string day = today();
  json::Json entries = json::Json::array();
  for (const char* path : {"/a", "/b"}) {
    entries.push_back({{"day", day}, {"projectPath", path}, {"isChildConversation", false}, {"count", largest}});
  }
  kivo::platform::paths::writeFileAtomically(file,
                                             json::Json{{"version", 2}, {"seeded", true}, {"entries", entries}}.dump());

  ConversationCountLedger ledger(file);
  EXPECT_EQ(ledger.dailyCounts(std::nullopt, false).at(day), largest);
  ledger.apply({{day, "/a", false, 1}});
  EXPECT_EQ(ledger.counts().at(Key{day, "/a", false}), largest);
  EXPECT_EQ(fileJson(file)["entries"][0]["count"], largest);
}

namespace {

std::vector<std::string> fileLines(const fs::path& file) {
  std::vector<std::string> lines;
  const std::string text = kivo::platform::paths::readFile(file);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void appendBytes(const fs::path& file, const std::string& bytes) {
  std::FILE* stream = std::fopen(file.c_str(), "ab");
  ASSERT_NE(stream, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fclose(stream);
}

}  // namespace

TEST(ConversationCountLedgerTest, AnAdditionAppendsOneJournalLineAndATornLastLineCountsForNobody) {
  const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
  const std::string day = today();
  ConversationCountLedger ledger(file);
  ledger.seed({});
  const std::string snapshot = kivo::platform::paths::readFile(file);
  ledger.apply({{day, "/p", false, 1}, {day, "/p", false, 1}});
  ledger.apply({{day, std::nullopt, true, 1}});
  EXPECT_EQ(kivo::platform::paths::readFile(file), snapshot);  // not rewritten per addition

  const fs::path journal = *ledger.journalURL();
  EXPECT_EQ(journal.filename(), "conversation-count-ledger-v2.journal");
  auto lines = fileLines(journal);
  ASSERT_EQ(lines.size(), 3u);  // the header and one line per addition
  EXPECT_EQ(json::parse(lines[1])["entries"],
            json::Json::array({{{"day", day}, {"projectPath", "/p"}, {"isChildConversation", false}, {"count", 2}}}));

  // A writer killed in the middle of its line: the line counts for nobody, and the next addition
  // starts on a line of its own.
  appendBytes(journal, R"({"entries":[{"day":")" + day + R"(","projectPath":"/p","isChildConver)");
  EXPECT_EQ(ConversationCountLedger(file).dailyCounts(std::nullopt, true).at(day), 3);
  ledger.apply({{day, "/p", false, 1}});
  lines = fileLines(journal);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(json::parse(lines[3])["entries"][0]["count"], 1);
  EXPECT_EQ(ConversationCountLedger(file).dailyCounts("/p", false).at(day), 3);
  EXPECT_TRUE(ConversationCountLedger(file).dailyCounts(std::nullopt, false).contains(day));
}

TEST(ConversationCountLedgerTest, AFoldCutShortByAKillCountsEveryAdditionOnce) {
  // The two places a fold can stop: its journal taken aside but not yet in the snapshot, and the
  // snapshot naming it written but the journal not yet removed.
  for (const bool snapshotWritten : {false, true}) {
    const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
    const std::string day = today();
    ConversationCountLedger ledger(file);
    ledger.apply({{day, std::nullopt, false, 2}});
    const fs::path journal = *ledger.journalURL();
    const fs::path folding = journal.string() + ".folding";
    if (snapshotWritten) {
      const std::string taken = kivo::platform::paths::readFile(journal);
      ledger.compact();
      kivo::platform::paths::writeFileAtomically(folding, taken);
    } else {
      fs::rename(journal, folding);
    }
    ledger.apply({{day, std::nullopt, false, 1}});
    EXPECT_EQ(ConversationCountLedger(file).dailyCounts(std::nullopt, false).at(day), 3) << snapshotWritten;

    ledger.compact();
    EXPECT_FALSE(fs::exists(folding)) << snapshotWritten;
    EXPECT_EQ(fileJson(file)["entries"][0]["count"], 3) << snapshotWritten;
    EXPECT_EQ(ConversationCountLedger(file).dailyCounts(std::nullopt, false).at(day), 3) << snapshotWritten;
  }
}

TEST(ConversationCountLedgerTest, AGrowingJournalIsFoldedIntoTheSnapshotAndStaysSmall) {
  const auto file = kivo::test::makeTempDirectory() / "conversation-count-ledger-v2.json";
  const std::string day = today();
  ConversationCountLedger ledger(file);
  for (int n = 0; n < 2000; ++n) ledger.apply({{day, "/project/" + std::to_string(n % 40), false, 1}});
  EXPECT_LT(fs::file_size(*ledger.journalURL()), 80u * 1024u);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fileJson(file)["entries"].size(), 40u);
  EXPECT_EQ(ConversationCountLedger(file).dailyCounts(std::nullopt, false).at(day), 2000);
  EXPECT_EQ(ConversationCountLedger(file).dailyCounts("/project/7", false).at(day), 50);
}

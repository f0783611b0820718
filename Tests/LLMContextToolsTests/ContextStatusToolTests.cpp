/*
 * Pins the wording and the arithmetic of the context status report, once through a tool call that
 * reads the fixture's source and once through the static report function with hand-made input.
 * History and blocks feed the composition part, ledger entries feed the cost part. The expected
 * text is compared literally, so a change of wording in the report has to be made here too.
 */
#include "ContextToolsTestSupport.hpp"
#include "LLMContextTools/ContextStatusTool.hpp"

namespace kivo::llm_context_tools::testing {
namespace {

// An absent count means the number is unknown, which the report treats differently from zero.
LLMAuxiliaryUsageEntry usage(LLMAuxiliaryPurpose purpose, std::optional<std::int64_t> input,
                             std::optional<std::int64_t> output, bool estimated = false) {
  return LLMAuxiliaryUsageEntry{.id = UUID::random(),
                                .conversationID = conversation,
                                .purpose = purpose,
                                .inputTokenCount = input,
                                .outputTokenCount = output,
                                .isEstimated = estimated};
}

// The tool is built before a test body fills `source`, so it has to read the source when called,
// not when constructed.
struct ContextStatusToolTest : ContextToolTest {
  ContextStatusTool tool{"context_status", source};
};

TEST_F(ContextStatusToolTest, AnEmptyConversationWithoutLedgerGivesTheThirteenLineReport) {
  // Neither argument changes the report or causes an error.
  const auto result = call(tool, Json{{"unexpected", 1}, {"verbose", true}});
  // With no blocks there is a placeholder in place of the tier lines, and the closing hint about
  // the other tools is missing.
  EXPECT_EQ(result.content,
            "## Context Composition\n"
            "\n"
            "- Original messages in history: 0\n"
            "- Estimated full-history tokens: 0\n"
            "- Resident active blocks: 0\n"
            "- (no compression blocks yet)\n"
            "- Estimated block-summary tokens: 0\n"
            "- Coverage watermark: none (nothing folded yet)\n"
            "- Verbatim recent zone: last 0 message(s)\n"
            "\n"
            "### Compaction cost (behind the scenes)\n"
            "- Calls: 0\n"
            "- Spent: unavailable");
  EXPECT_FALSE(result.isError);
  EXPECT_TRUE(result.images.empty());
  EXPECT_FALSE(result.duration);
}

TEST_F(ContextStatusToolTest, ReportsResidentBlocksPerTierTheWatermarkAndTheCompactionCost) {
  // Ids run from 1, so message n stands at place n and a watermark of 20 means 20 messages folded.
  // Forty messages at 13 tokens give the 520 in the report.
  auto& history = source->history[conversation];
  for (int n = 1; n <= 40; ++n)
    history.push_back(message(n, n % 2 ? MessageRole::user : MessageRole::assistant, "abc"));
  // Resident order follows the watermarks in the history: the tier-2 block (through 8) stands first.
  auto tierTwo = block(100, 2, "older", 8);
  auto first = block(101, 1, "middle", 12);
  auto last = block(102, 1, "newest", 20);
  // Inactive and covering more than the others: if it were counted, the watermark would move to 30
  // and the token sum would grow by 1000. The active blocks give 7 + 11 + 13 = 31.
  auto folded = block(103, 1, "folded away", 30, {}, {}, false);
  tierTwo.estimatedTokens = 7;
  first.estimatedTokens = 11;
  last.estimatedTokens = 13;
  folded.estimatedTokens = 1000;
  // Stored out of resident order on purpose. The watermark must come from the block that is last
  // by position (through 20), not from the last one in this list (through 8).
  source->blocks[conversation] = {last, folded, first, tierTwo};
  source->ledger = std::make_shared<FakeLedger>();
  // Only the two compaction entries count: 1200 + 300 + 500 = 2000. The missing output adds
  // nothing, and one estimated entry is enough to mark the whole sum as partly estimated.
  source->ledger->stored = {usage(LLMAuxiliaryPurpose::compaction, 1200, 300, true),
                            usage(LLMAuxiliaryPurpose::title, 9000, 9000),
                            usage(LLMAuxiliaryPurpose::compaction, 500, std::nullopt),
                            usage(LLMAuxiliaryPurpose::microcompaction, 40, std::nullopt)};

  // Each message: 12 + ceil(3 / 3) = 13 tokens.
  EXPECT_EQ(call(tool).content,
            "## Context Composition\n"
            "\n"
            "- Original messages in history: 40\n"
            "- Estimated full-history tokens: 520\n"
            "- Resident active blocks: 3\n"
            "- tier 1: 2 block(s)\n"
            "- tier 2: 1 block(s)\n"
            "- Estimated block-summary tokens: 31\n"
            "- Coverage watermark: " +
                test::uuid(20).uuidString() +
                " (20 message(s) folded)\n"
                "- Verbatim recent zone: last 16 message(s)\n"
                "\n"
                "### Compaction cost (behind the scenes)\n"
                "- Calls: 2\n"
                "- Spent: 2000 token(s) (partly estimated)\n"
                "\n"
                "Use `search_context` to find a detail, or `decompress_context` with a block id to restore "
                "originals.");
}

// Message 77 is not in the history, so its place is unknown: the id is still printed, but the
// folded count is 0.
TEST(ContextStatusReport, WatermarkOutsideTheHistoryIsPrintedWithNothingFolded) {
  std::vector<Message> history;
  for (int n = 1; n <= 5; ++n) history.push_back(message(n, MessageRole::user, "x"));
  const auto text = ContextStatusTool::report(history, {block(100, 1, "gone", 77)}, {});
  EXPECT_NE(text.find("- Coverage watermark: " + test::uuid(77).uuidString() + " (0 message(s) folded)\n"),
            std::string::npos);
  // The recent zone shrinks to the history's size when that is below 16; the 40-message case above
  // shows 16, though 20 messages follow its watermark.
  EXPECT_NE(text.find("- Verbatim recent zone: last 5 message(s)\n"), std::string::npos);
}

// Entries without any count still raise the number of calls, but the sum stays "unavailable"
// instead of 0. An estimated entry marks the sum even when it adds no tokens, as in 1200 + 300 =
// 1500.
TEST(ContextStatusReport, CompactionCostCountsOnlyCompactionEntries) {
  using P = LLMAuxiliaryPurpose;
  struct Case {
    const char* name;
    std::vector<LLMAuxiliaryUsageEntry> entries;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, "- Calls: 0\n- Spent: unavailable"},
      {"no counts", {usage(P::compaction, {}, {}), usage(P::compaction, {}, {})}, "- Calls: 2\n- Spent: unavailable"},
      {"exact", {usage(P::compaction, 1200, 300), usage(P::compaction, 500, {})}, "- Calls: 2\n- Spent: 2000 token(s)"},
      {"estimated entry without counts",
       {usage(P::compaction, 1200, 300), usage(P::compaction, {}, {}, true)},
       "- Calls: 2\n- Spent: 1500 token(s) (partly estimated)"},
      {"only other purposes",
       {usage(P::title, 10, 10), usage(P::microcompaction, 5, {})},
       "- Calls: 0\n- Spent: unavailable"},
  };
  for (const auto& c : cases) {
    const auto text = ContextStatusTool::report({}, {}, c.entries);
    // Without blocks no hint follows the cost part, so it ends the report. Matching the end also
    // proves that the "exact" case carries no "(partly estimated)".
    EXPECT_TRUE(text.ends_with(c.expected)) << c.name << "\n" << text;
  }
}

}  // namespace
}  // namespace kivo::llm_context_tools::testing

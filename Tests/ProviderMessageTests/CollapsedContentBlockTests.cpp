#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/CollapsedContentChipStyle.hpp"

using namespace kivo::provider_message;
using Metadata = CollapsedContentBlockMetadata;

namespace {

CollapsedContentBlock block(std::int64_t start, std::int64_t length, std::string title = "t") {
  return CollapsedContentBlock{start, length, std::move(title)};
}

std::vector<std::pair<std::int64_t, std::int64_t>> spans(const std::vector<CollapsedContentBlock>& blocks) {
  std::vector<std::pair<std::int64_t, std::int64_t>> result;
  for (const auto& entry : blocks) result.emplace_back(entry.start, entry.length);
  return result;
}

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

TEST(CollapsedContentBlockTest, MetadataEntryRoundTripsAndBadTextReadsAsNoBlocks) {
  EXPECT_TRUE(Metadata::encodeCollapsedBlocks({}).empty());
  const std::vector<CollapsedContentBlock> blocks{block(0, 3, "Pasted · 3 lines"),
                                                  CollapsedContentBlock{4, 2, "file", "doc"}};
  const MessageMetadata metadata = Metadata::encodeCollapsedBlocks(blocks);
  ASSERT_EQ(metadata.size(), 1u);
  const auto stored = kivo::platform::json::parse(metadata.at("collapsedBlocks"));
  EXPECT_FALSE(stored[0].contains("systemImage"));
  EXPECT_EQ(stored[1]["systemImage"], "doc");
  EXPECT_EQ(Metadata::decodeCollapsedBlocks(metadata), blocks);

  const char* unreadable[] = {"not json", R"({"start": 0})", R"([{"start": 0, "length": 1}])",
                              R"([{"start": 0.5, "length": 1, "title": "t"}])", R"([[[[[[[[]]]]]]]])"};
  for (const char* text : unreadable) {
    EXPECT_TRUE(Metadata::decodeCollapsedBlocks({{"collapsedBlocks", text}}).empty()) << text;
  }
  EXPECT_TRUE(Metadata::decodeCollapsedBlocks({{"collapsedBlocks", std::string(100000, '[')}}).empty());
  EXPECT_TRUE(Metadata::decodeCollapsedBlocks({}).empty());

  // Stored text is always valid UTF-8: a damaged title is repaired, not written as it is.
  const MessageMetadata damaged = Metadata::encodeCollapsedBlocks({block(0, 1, "bad \xff title")});
  EXPECT_TRUE(kivo::platform::unicode::isValidUTF8(damaged.at("collapsedBlocks")));
  EXPECT_EQ(Metadata::decodeCollapsedBlocks(damaged).at(0).title, "bad \uFFFD title");
}

TEST(CollapsedContentBlockTest, NormalizingKeepsValidNonOverlappingBlocksInOrder) {
  const std::vector<CollapsedContentBlock> blocks{block(2, 3), block(0, 2),  block(4, 2),
                                                  block(8, 3), block(-1, 2), block(5, 0)};
  EXPECT_EQ(spans(Metadata::normalized(blocks, 10)), (Spans{{0, 2}, {2, 3}}));
  // Equal starts: the earlier block survives.
  EXPECT_EQ(Metadata::normalized({block(1, 2, "first"), block(1, 5, "second")}, 10)[0].title, "first");
  // Ends that cannot be computed without overflow never fit.
  EXPECT_TRUE(Metadata::normalized({block(kMax, 1), block(1, kMax), block(kMax - 1, kMax)}, kMax - 1).empty());
  EXPECT_EQ(spans(Metadata::normalized({block(kMax - 2, 2)}, kMax)), (Spans{{kMax - 2, 2}}));
  EXPECT_TRUE(Metadata::normalized({block(0, 1)}, -5).empty());
}

TEST(CollapsedContentBlockTest, RebasingFollowsTheTrimmedText) {
  const std::string text = "  Hello world";  // two blanks, then 11 characters
  EXPECT_EQ(spans(Metadata::rebased({block(2, 5), block(0, 3), block(0, 2)}, text)), (Spans{{0, 5}, {0, 1}}));
  EXPECT_TRUE(Metadata::rebased({block(0, 2)}, " \n\t ").empty());
  // Nothing to trim: even invalid blocks come back unchanged.
  EXPECT_EQ(spans(Metadata::rebased({block(-4, 100)}, "Hello")), (Spans{{-4, 100}}));
  // A cut at the trimmed end.
  EXPECT_EQ(spans(Metadata::rebased({block(3, 10)}, "abcdef  ")), (Spans{{3, 3}}));
  // Extreme stored values saturate instead of overflowing.
  EXPECT_EQ(spans(Metadata::rebased({block(kMin, kMax), block(1, kMax)}, " abc")), (Spans{{0, 3}}));
}

TEST(CollapsedContentBlockTest, CharactersAreGraphemeClusters) {
  // 👍🏽 (thumb + skin tone) and é as e + combining accent are one character each.
  const std::string text = " \u00A0👍🏽e\u0301x";
  EXPECT_EQ(spans(Metadata::rebased({block(2, 2), block(4, 1)}, text)), (Spans{{0, 2}, {2, 1}}));
  EXPECT_EQ(spans(Metadata::normalized({block(0, 3), block(1, 3)}, 3)), (Spans{{0, 3}}));
}

TEST(CollapsedContentBlockTest, ChipTitlesSplitAtTheFirstSeparator) {
  using Split = CollapsedContentChipStyle::SplitTitle;
  EXPECT_EQ(CollapsedContentChipStyle::split("Pasted \u00B7 12 lines \u00B7 x"),
            (Split{"Pasted", "12 lines \u00B7 x"}));
  EXPECT_EQ(CollapsedContentChipStyle::split("Pasted \u00B7 "), (Split{"Pasted", std::nullopt}));
  EXPECT_EQ(CollapsedContentChipStyle::split("Pasted"), (Split{"Pasted", std::nullopt}));
  EXPECT_EQ(CollapsedContentChipStyle::split("a\u00B7b"), (Split{"a\u00B7b", std::nullopt}));
}

/*
 * Checks how settings pages become sidebar sections, how sections become cards, and how a search
 * narrows the pages first. Pages are gathered by group id, the sections are ordered, and
 * neighbouring sections without a heading are then joined into one card. The cards overload that
 * takes a query runs the same path over the pages whose titles match. Nearly every test starts
 * from the same four sample pages, so changing those shifts expectations in several places.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ProviderSettingView/SettingEntryGrouping.hpp"

namespace kivo::provider_setting_view {
namespace {

// The title doubles as the id, and the view factory is null because no test here builds a page's
// view.
SettingEntryItem page(const std::string& title, std::int64_t order, std::optional<SettingEntryGroup> group) {
  return SettingEntryItem(title, title, "gearshape", order, std::move(group), nullptr);
}

std::vector<std::string> titlesOf(const std::vector<SettingEntryItem>& entries) {
  std::vector<std::string> titles;
  for (const auto& item : entries) titles.push_back(item.title);
  return titles;
}

const SettingEntryGroup tools{"tools", "Tools", 1};
const SettingEntryGroup net{"net", "Network", 5};

// Covers three cases at once: a page without a group, a group whose only page shares its title,
// and a group with two pages.
std::vector<SettingEntryItem> samplePages() {
  return {page("General", 1, std::nullopt), page("Tools", 2, tools), page("Proxy", 3, net), page("DNS", 4, net)};
}

TEST(SettingEntryGroupingTests, SectionsAndCardsOfTheSamplePages) {
  const auto sections = SettingEntryGrouping::sections(samplePages());
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].id, "tools");
  // The only page is called "Tools" like its group, so a heading would repeat it and is dropped.
  EXPECT_EQ(sections[0].title, std::nullopt);
  EXPECT_EQ(sections[1].id, "net");
  EXPECT_EQ(sections[1].title, "Network");
  EXPECT_EQ(titlesOf(sections[1].entries), (std::vector<std::string>{"Proxy", "DNS"}));
  EXPECT_EQ(sections[2].id, SettingEntryFallbackGroup::ungroupedID);
  // The largest order puts ungrouped pages last, even though "General" comes first in the input.
  EXPECT_EQ(sections[2].order, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(sections[2].title, std::nullopt);

  const auto cards = SettingEntryGrouping::cards(sections);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].id, "tools");
  EXPECT_EQ(cards[1].title, "Network");
  EXPECT_EQ(cards[2].id, SettingEntryFallbackGroup::ungroupedID);

  EXPECT_TRUE(SettingEntryGrouping::sections({}).empty());
  EXPECT_TRUE(SettingEntryGrouping::cards({}, "").empty());
}

TEST(SettingEntryGroupingTests, TheFirstPageOfAGroupDecidesItsTitleAndOrder) {
  auto pages = samplePages();
  pages.push_back(page("Later", 5, SettingEntryGroup{"net", "Net", 0}));
  pages.push_back(page("Empty", 6, SettingEntryGroup{"e", "", 2}));
  pages.push_back(page("Max", 7, SettingEntryGroup{"m", "Max", std::numeric_limits<std::int64_t>::max()}));
  pages.push_back(page("B", 8, SettingEntryGroup{"c", "C group", 3}));
  pages.push_back(page("C", 9, SettingEntryGroup{"b", "B group", 3}));
  const auto sections = SettingEntryGrouping::sections(pages);
  std::vector<std::string> ids;
  for (const auto& section : sections) ids.push_back(section.id);
  // Orders run 1, 2, 3, 3, 5, max, max. The tie at 3 is settled by id, so "b" precedes "c"
  // although "c" was added first. At max the fallback still comes last, though plain id order
  // would put "__ungrouped__" before "m".
  EXPECT_EQ(ids, (std::vector<std::string>{"tools", "e", "b", "c", "net", "m", "__ungrouped__"}));
  // An empty group title counts as no heading.
  EXPECT_EQ(sections[1].title, std::nullopt);
  EXPECT_EQ(sections[4].title, "Network");
  // "Later" names the same group id with title "Net" and order 0. Both are ignored, but the page
  // still joins, making three entries.
  EXPECT_EQ(sections[4].order, 5);
  EXPECT_EQ(sections[4].entries.size(), 3u);
  // A one-page group named unlike its page keeps its heading.
  EXPECT_EQ(sections[2].title, "B group");
}

TEST(SettingEntryGroupingTests, UntitledRunsMergeIntoOneCard) {
  const auto untitled = [](const std::string& id) {
    return SettingEntryGrouping::Section{id, 0, std::nullopt, {page(id + "-page", 0, std::nullopt)}};
  };
  auto titled = untitled("S3");
  titled.title = "Third";
  // The heading on S3 splits the untitled sections into two runs, S1+S2 and S4+S5. Each run takes
  // the id of its first section, and S3 stays a card of its own.
  const auto cards =
      SettingEntryGrouping::cards({untitled("S1"), untitled("S2"), titled, untitled("S4"), untitled("S5")});
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].id, "S1");
  EXPECT_EQ(titlesOf(cards[0].entries), (std::vector<std::string>{"S1-page", "S2-page"}));
  EXPECT_EQ(cards[1].title, "Third");
  EXPECT_EQ(cards[2].id, "S4");
  EXPECT_EQ(titlesOf(cards[2].entries), (std::vector<std::string>{"S4-page", "S5-page"}));
}

TEST(SettingEntryGroupingTests, FilteringSearchesTitlesIgnoringCase) {
  const auto pages = samplePages();
  EXPECT_EQ(titlesOf(SettingEntryGrouping::filteredEntries(pages, " dns ")), std::vector<std::string>{"DNS"});
  // "work" occurs in the group title "Network" but in no page title, so group titles are not
  // searched.
  EXPECT_TRUE(SettingEntryGrouping::filteredEntries(pages, "work").empty());
  // A query of nothing but whitespace is trimmed to empty and lets all four pages through.
  EXPECT_EQ(SettingEntryGrouping::filteredEntries(pages, " \n ").size(), 4u);
  EXPECT_TRUE(SettingEntryGrouping::filteredEntries({}, " ").empty());
  // "o" is found in "Tools" and "Proxy" but not in "General" or "DNS", so the ungrouped card
  // disappears and the network card keeps one page.
  const auto cards = SettingEntryGrouping::cards(pages, "o");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].id, "tools");
  EXPECT_EQ(titlesOf(cards[1].entries), std::vector<std::string>{"Proxy"});
}

}  // namespace
}  // namespace kivo::provider_setting_view

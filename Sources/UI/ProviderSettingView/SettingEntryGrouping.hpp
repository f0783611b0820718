#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProviderSettingView/SettingEntryItem.hpp"

namespace kivo::provider_setting_view {

// The section of the pages without a group.
struct SettingEntryFallbackGroup {
  SettingEntryFallbackGroup() = delete;
  static constexpr const char* ungroupedID = "__ungrouped__";
};

// Pure functions that turn the registry's sorted page list into what a grouped settings window
// draws: an optional title filter, sections (one per group, the ungrouped pages last) and cards
// (each titled section alone, runs of untitled sections merged).
struct SettingEntryGrouping {
  SettingEntryGrouping() = delete;

  struct Section {
    // The group's id, or SettingEntryFallbackGroup::ungroupedID.
    std::string id;
    // The group's order (the largest value for the ungrouped pages).
    std::int64_t order;
    // None when the section is drawn without a heading.
    std::optional<std::string> title;
    std::vector<SettingEntryItem> entries;
  };

  struct Card {
    // The id of the first section it was made from.
    std::string id;
    std::optional<std::string> title;
    std::vector<SettingEntryItem> entries;
  };

  // The pages whose title contains the query trimmed of blanks and line breaks, ignoring case; all
  // of them for an empty query.
  static std::vector<SettingEntryItem> filteredEntries(const std::vector<SettingEntryItem>& entries,
                                                       std::string_view query);
  // One section per group id, in input order within; the first page of a group decides its order
  // and title. A group of one page named like the group, and a group with an empty title, show no
  // heading. Sorted by order, then id, the ungrouped section last.
  static std::vector<Section> sections(const std::vector<SettingEntryItem>& entries);
  static std::vector<Section> sections(const std::vector<SettingEntryItem>& entries, std::string_view query);
  static std::vector<Card> cards(const std::vector<Section>& sections);
  static std::vector<Card> cards(const std::vector<SettingEntryItem>& entries, std::string_view query);
};

}  // namespace kivo::provider_setting_view

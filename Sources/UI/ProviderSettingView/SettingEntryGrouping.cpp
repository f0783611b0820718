/*
 * Turns a flat page list into what a grouped settings window shows, in three steps: filter by
 * title, gather pages into sections by group, then join neighbouring sections without a heading
 * into cards. The overloads that take a query chain these steps. Nothing is kept between calls,
 * and the input lists are left unchanged.
 */
#include "ProviderSettingView/SettingEntryGrouping.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_setting_view {
namespace {

// A section being gathered; its order and title come from the first page that opened it.
struct Bucket {
  std::int64_t order;
  std::optional<std::string> title;
  std::vector<SettingEntryItem> entries;
};

}  // namespace

std::vector<SettingEntryItem> SettingEntryGrouping::filteredEntries(const std::vector<SettingEntryItem>& entries,
                                                                    std::string_view query) {
  const std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(query);
  // A query of blanks only is empty after trimming and so filters nothing out.
  if (trimmed.empty()) return entries;
  // Titles get the same lowercasing below, so " NET " finds "Network".
  const std::string needle = platform::unicode::lowercased(trimmed);
  std::vector<SettingEntryItem> matching;
  for (const auto& entry : entries)
    if (platform::unicode::lowercased(entry.title).find(needle) != std::string::npos) matching.push_back(entry);
  return matching;
}

std::vector<SettingEntryGrouping::Section> SettingEntryGrouping::sections(
    const std::vector<SettingEntryItem>& entries) {
  std::vector<std::string> keys;
  std::map<std::string, Bucket> buckets;
  for (const auto& entry : entries) {
    const std::string key = entry.group ? entry.group->id : SettingEntryFallbackGroup::ungroupedID;
    auto found = buckets.find(key);
    if (found == buckets.end()) {
      keys.push_back(key);
      Bucket bucket = entry.group ? Bucket{entry.group->order, entry.group->title, {}}
                                  : Bucket{std::numeric_limits<std::int64_t>::max(), std::nullopt, {}};
      found = buckets.emplace(key, std::move(bucket)).first;
    }
    found->second.entries.push_back(entry);
  }

  std::vector<Section> result;
  for (const auto& key : keys) {
    auto& bucket = buckets.at(key);
    std::optional<std::string> title = bucket.title;
    // A group "Editor" whose only page is "Editor" loses its heading; with a second page it keeps
    // it. The count is of the pages passed in, so a search that leaves one page can also drop a
    // heading.
    if (title && (title->empty() || (bucket.entries.size() == 1 && bucket.entries.front().title == *title)))
      title.reset();
    // Each key occurs once in keys, so no bucket is read again after its entries are moved out.
    result.push_back({key, bucket.order, std::move(title), std::move(bucket.entries)});
  }
  std::stable_sort(result.begin(), result.end(), [](const Section& a, const Section& b) {
    const bool aUngrouped = a.id == SettingEntryFallbackGroup::ungroupedID;
    const bool bUngrouped = b.id == SettingEntryFallbackGroup::ungroupedID;
    // Tested before order, because a real group may also carry the largest value and would
    // otherwise be placed by id alone.
    if (aUngrouped != bUngrouped) return bUngrouped;
    if (a.order != b.order) return a.order < b.order;
    return a.id < b.id;
  });
  return result;
}

std::vector<SettingEntryGrouping::Section> SettingEntryGrouping::sections(const std::vector<SettingEntryItem>& entries,
                                                                          std::string_view query) {
  // Filtering comes first, so a group without a match gets no section, and the first matching page
  // decides a group's order and title.
  return sections(filteredEntries(entries, query));
}

std::vector<SettingEntryGrouping::Card> SettingEntryGrouping::cards(const std::vector<Section>& sections) {
  std::vector<Card> result;
  for (const auto& section : sections) {
    // Only direct neighbours merge. Untitled A and B, titled C, untitled D give three cards: A
    // with B's pages added, C, and D.
    if (!section.title && !result.empty() && !result.back().title) {
      auto& card = result.back();
      card.entries.insert(card.entries.end(), section.entries.begin(), section.entries.end());
    } else {
      result.push_back({section.id, section.title, section.entries});
    }
  }
  return result;
}

std::vector<SettingEntryGrouping::Card> SettingEntryGrouping::cards(const std::vector<SettingEntryItem>& entries,
                                                                    std::string_view query) {
  return cards(sections(entries, query));
}

}  // namespace kivo::provider_setting_view

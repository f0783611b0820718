/*
 * Keeps settings pages, project sections and the selected page id in memory and tells observers
 * about changes. Every writer updates its fields first and notifies last, so a callback that reads
 * the registry back finds the new state. Both lists are kept sorted by order.
 */
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"

#include <algorithm>
#include <unordered_set>

namespace kivo::provider_setting_view {
namespace {

template <class Item>
void sortByOrder(std::vector<Item>& items) {
  // The sort is stable, so items with equal order keep the sequence they were given in.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
}

}  // namespace

std::shared_ptr<SettingViewObserverHandle> DefaultSettingViewProviding::observe(Observer callback) {
  return observers_.add(std::move(callback));
}

void DefaultSettingViewProviding::selectEntry(const std::optional<std::string>& id) {
  // Selecting the current id again stops here, so an observer that repeats the selection from its
  // callback causes no further event.
  if (id == selectedEntryID_) return;
  selectedEntryID_ = id;
  observers_.notify(SettingViewEvent::selectedEntryChanged(selectedEntryID_));
}

void DefaultSettingViewProviding::setEntries(std::vector<SettingEntryItem> entries) {
  // Copied before the selection may be replaced below; the last line compares against it.
  const auto previous = selectedEntryID_;
  sortByOrder(entries);
  entries_ = std::move(entries);
  const bool selectionListed =
      selectedEntryID_ && std::any_of(entries_.begin(), entries_.end(),
                                      [this](const SettingEntryItem& entry) { return entry.id == *selectedEntryID_; });
  // The list is already sorted, so front() is the page with the lowest order. With b selected, a
  // new list of a and c selects a.
  if (!selectionListed) selectedEntryID_ = entries_.empty() ? std::nullopt : std::optional(entries_.front().id);
  observers_.notify(SettingViewEvent::entriesChanged());
  if (selectedEntryID_ != previous) observers_.notify(SettingViewEvent::selectedEntryChanged(selectedEntryID_));
}

void DefaultSettingViewProviding::registerProjectDetailSections(const std::vector<ProjectDetailSectionItem>& sections) {
  std::unordered_set<std::string> ids;
  for (const auto& section : projectDetailSections_) ids.insert(section.id);
  // insert() reports false for an id already stored or seen earlier in this batch, so the first
  // section of an id wins.
  for (const auto& section : sections)
    if (ids.insert(section.id).second) projectDetailSections_.push_back(section);
  sortByOrder(projectDetailSections_);
  observers_.notify(SettingViewEvent::projectDetailSectionsChanged());
}

void DefaultSettingViewProviding::unregisterProjectDetailSections(const std::set<std::string>& ids) {
  std::erase_if(projectDetailSections_,
                [&ids](const ProjectDetailSectionItem& section) { return ids.contains(section.id); });
  observers_.notify(SettingViewEvent::projectDetailSectionsChanged());
}

}  // namespace kivo::provider_setting_view

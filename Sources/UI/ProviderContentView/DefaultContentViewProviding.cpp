/*
 * Holds either one view or a sorted list of entries, and tells observers after each change.
 * Setting a view drops the entries, and registering an entry drops the view. The host view reads
 * the outcome through resolvedContentView().
 */
#include "ProviderContentView/DefaultContentViewProviding.hpp"

#include <algorithm>
#include <utility>

#include "KivoUICore/ContributionList.hpp"
#include "ProviderContentView/ContentViews.hpp"

namespace kivo::provider_content_view {

void DefaultContentViewProviding::setTabs(std::vector<ContentTabItem> tabs) {
  sortTabs(tabs);
  // Stored before the registrations, so an observer called during them already reads the new,
  // sorted list from tabs().
  tabs_ = std::move(tabs);
  replaceWithTabs(tabs_);
}

std::shared_ptr<ContentViewObserverHandle> DefaultContentViewProviding::observe(
    std::function<void(ContentViewEvent)> callback) {
  return observers_.add(std::move(callback));
}

void DefaultContentViewProviding::setContentView(ui_core::AnyView view) {
  entries_.clear();
  contentView_ = std::move(view);
  notify();
}

void DefaultContentViewProviding::registerEntry(const std::string& id, std::int64_t order, ui_core::AnyView view) {
  // Erasing and appending moves a repeated id behind its equals: with a and b both at order 1,
  // registering a again gives b, a.
  std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id; });
  entries_.push_back(Entry{id, order, std::move(view)});
  ui_core::stableSortByOrder(entries_);
  contentView_ = nullptr;
  notify();
}

void DefaultContentViewProviding::removeEntry(const std::string& id) {
  // Only entries are searched, so a single view stays whatever the id.
  if (std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id; }) == 0) return;
  notify();
}

void DefaultContentViewProviding::clearContent() {
  if (entries_.empty() && !contentView_) return;
  entries_.clear();
  contentView_ = nullptr;
  notify();
}

ui_core::AnyView DefaultContentViewProviding::makeContentView() { return ui_core::AnyView(ContentHostView{shared_from_this()}); }

ui_core::AnyView DefaultContentViewProviding::resolvedContentView() const {
  if (entries_.empty()) return contentView_;
  ContentEntryStack stack;
  for (const auto& entry : entries_) stack.children.push_back(ContentEntryStack::Child{entry.id, entry.view});
  return ui_core::AnyView(std::move(stack));
}

}  // namespace kivo::provider_content_view

/*
 * Keeps the entry list and the active id consistent and reports each change. Both setItems() and
 * activateItem() settle on a target id and leave the switch to applyActive(), which stores it,
 * tells the two entries concerned and then the observers.
 */
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"

#include <algorithm>
#include <utility>

#include "KivoUICore/ContributionList.hpp"
#include "ProviderActivityBar/ActivityBarView.hpp"

namespace kivo::provider_activity_bar {

namespace {

// With duplicate ids the first in display order is found; the pointer holds only while the list is
// unchanged.
const ActivityBarItem* findItem(const std::vector<ActivityBarItem>& items, const std::string& id) {
  auto found = std::find_if(items.begin(), items.end(), [&](const ActivityBarItem& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

// Calls the first entry with `id` in `items`, if any; the callback is copied first, since it may
// replace the list.
void tell(const std::vector<ActivityBarItem>& items, const std::string& id, ActivityBarItem::ActivationState state) {
  const auto* item = findItem(items, id);
  if (!item || !item->onActivationChanged) return;
  auto callback = item->onActivationChanged;
  callback(state);
}

}  // namespace

std::shared_ptr<ActivityBarObserverHandle> DefaultActivityBarProviding::observe(
    std::function<void(const ActivityBarEvent&)> handler) {
  return observers_.add(std::move(handler));
}

void DefaultActivityBarProviding::setItems(std::vector<ActivityBarItem> items) {
  ui_core::stableSortByOrder(items);
  // The old list is kept because the entry losing activation may be missing from the new one, and
  // its callback is looked up there.
  auto previous = std::exchange(items_, std::move(items));
  std::optional<std::string> target;
  // Example: with "b" active, a new list of "a" and "c" makes "a" the target; an empty list gives
  // none.
  if (activeItemID_ && findItem(items_, *activeItemID_))
    target = activeItemID_;
  else if (!items_.empty())
    target = items_.front().id;
  applyActive(target, previous);
  observers_.notifyEveryRegistered(ActivityBarEvent::itemsChanged());
}

void DefaultActivityBarProviding::activateItem(std::optional<std::string> id) {
  if (id && !findItem(items_, *id)) return;
  applyActive(id, items_);
}

void DefaultActivityBarProviding::applyActive(const std::optional<std::string>& target,
                                              const std::vector<ActivityBarItem>& previousItems) {
  // Choosing the active id again, or a list change that keeps it, triggers no callback and no
  // activeItemChanged event.
  if (activeItemID_ == target) return;
  // Stored before anyone is told, so a callback that reads activeItemID() already gets the new id.
  auto old = std::exchange(activeItemID_, target);
  if (old) tell(previousItems, *old, ActivityBarItem::ActivationState::deactivated);
  if (target) tell(items_, *target, ActivityBarItem::ActivationState::activated);
  observers_.notifyEveryRegistered(ActivityBarEvent::activeItemChanged(target));
}

ui_core::AnyView DefaultActivityBarProviding::makeActivityBarView() {
  // shared_from_this() throws std::bad_weak_ptr unless a shared_ptr owns this object.
  return ui_core::AnyView(ActivityBarView{shared_from_this()});
}

}  // namespace kivo::provider_activity_bar

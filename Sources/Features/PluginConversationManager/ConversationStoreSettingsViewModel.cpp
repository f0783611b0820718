/*
 * Keeps the list, counts, selection and messages of the settings page in memory, reads them
 * through the capability and announces assignments to one change handler. Store events lead either
 * to a reload of the whole loaded range or to the refresh of one row, and message changes lead to
 * delayed recounts and a message reload. Other calls can run at any co_await, so the longer loads
 * note what they started from and compare it afterwards before they assign. The flags isReloading_
 * and pendingReload_ carry requests from one reload to the next. Selection is settled after the
 * list has been assigned, because it is looked up in that list.
 */
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "Platform/Async/Sleep.hpp"

namespace kivo::plugin_conversation_manager {

namespace async = platform::async;
using provider_conversation::ConversationEvent;
using provider_message::MessageChange;
using Task = async::Task<void>;

namespace {

constexpr auto debounceDelay = std::chrono::milliseconds(120);

// Sleeps the debounce delay; a sleep ended by cancellation counts as finished. True when the task
// may go on (it was not cancelled).
async::Task<bool> debounce() {
  // The catch lets a cancelled sleep end in a plain false, so the callers need one test instead of
  // their own handler. Asking isCancelled afterwards also covers a cancellation that lands once
  // the sleep is already over.
  try {
    co_await async::sleepFor(debounceDelay);
  } catch (const async::CancellationError&) {
  }
  co_return !async::isCancelled();
}

}  // namespace

// The methods call shared_from_this and weak_from_this, so the model has to be owned by a
// shared_ptr before they run; on an object without such an owner, shared_from_this throws.
std::shared_ptr<ConversationStoreSettingsViewModel> ConversationStoreSettingsViewModel::make(
    std::shared_ptr<ConversationStoreCapability> capability) {
  return std::make_shared<ConversationStoreSettingsViewModel>(std::move(capability));
}

ConversationStoreSettingsViewModel::ConversationStoreSettingsViewModel(
    std::shared_ptr<ConversationStoreCapability> capability)
    : capability_(std::move(capability)) {}

// Runs the handler inside the caller, so the new value must be assigned first. With several
// properties changing in a row, the handler sees those already assigned beside the old values of
// the rest.
void ConversationStoreSettingsViewModel::announce(Property property) {
  if (changeHandler_) changeHandler_(property);
}

std::optional<provider_conversation::ConversationSummary> ConversationStoreSettingsViewModel::selectedConversation()
    const {
  if (!selectedConversationID_) return std::nullopt;
  for (const auto& summary : conversations_) {
    if (summary.id == *selectedConversationID_) return summary;
  }
  return std::nullopt;
}

std::vector<platform::foundation::UUID> ConversationStoreSettingsViewModel::conversationIDs() const {
  std::vector<UUID> ids;
  for (const auto& summary : conversations_) ids.push_back(summary.id);
  return ids;
}

void ConversationStoreSettingsViewModel::setSelected(std::optional<UUID> id) {
  selectedConversationID_ = id;
  announce(Property::selectedConversationID);
}

// A pick by the user uses up the seeding, so seedSelectionIfNeeded will not replace it later. The
// pick still has to be listed: reconcileSelection moves a missing or empty selection to the first
// conversation.
void ConversationStoreSettingsViewModel::selectConversation(std::optional<UUID> id) {
  setSelected(id);
  didSeedSelection_ = true;
}

void ConversationStoreSettingsViewModel::setMigrationActive(bool active) {
  isMigrationActive_ = active;
  announce(Property::isMigrationActive);
}

void ConversationStoreSettingsViewModel::startReload() {
  async::spawn([self = shared_from_this()]() -> Task { co_await self->reload(false); });
}

Task ConversationStoreSettingsViewModel::reload(bool resetting) {
  auto self = shared_from_this();  // a reload keeps the model until it ends
  // The caller returns at once and does not wait for the follow-up. The follow-up runs without
  // resetting, whatever this call asked for.
  if (isReloading_) {
    pendingReload_ = true;
    co_return;
  }
  isReloading_ = true;
  // The number of rows to fetch again, so a reload does not shrink a list that was paged further.
  // It also serves, with the last id, as the mark of the list this reload started from.
  std::size_t target = conversations_.size();
  if (resetting) {
    isLoadingConversations_ = true;
    announce(Property::isLoadingConversations);
    target = 0;
  }
  const auto lastID = conversations_.empty() ? std::nullopt : std::optional(conversations_.back().id);

  auto first = co_await capability_->loadConversationPage(static_cast<int>(conversationPageSize), std::nullopt,
                                                          std::nullopt, true);
  const auto count = co_await capability_->conversationCount();
  auto series = co_await capability_->dailyConversationCounts(dailySeriesDays);
  auto extended = co_await loadPages(std::move(first), target);

  const auto currentLastID = conversations_.empty() ? std::nullopt : std::optional(conversations_.back().id);
  // A further page that was already under way when the reload began can still be appended during
  // the waits. With 80 rows at the start and 120 now, the fetched rows would cut the list back to
  // 80, so they are dropped and a new reload starts with 120 as its target.
  if (conversations_.size() == target && currentLastID == lastID) {
    conversations_ = std::move(extended);
    announce(Property::conversations);
    totalConversationCount_ = count;
    announce(Property::totalConversationCount);
    dailyCountSeries_ = std::move(series);
    announce(Property::dailyCountSeries);
    // Compares with the stored total, so 80 loaded of 80 gives false at once, although the last
    // page was full.
    hasMoreConversations_ = static_cast<std::int64_t>(conversations_.size()) < count;
    announce(Property::hasMoreConversations);
    isLoadingConversations_ = false;
    announce(Property::isLoadingConversations);
    reconcileSelection();
    dropUnlistedMessageCounts();
    loadMessageCounts(conversations_);
    // Must be cleared before the follow-up starts; a reload that still found it set would just
    // mark itself pending and return.
    isReloading_ = false;
    if (pendingReload_) {
      pendingReload_ = false;
      startReload();
    }
  } else {
    if (resetting) {
      isLoadingConversations_ = false;
      announce(Property::isLoadingConversations);
    }
    isReloading_ = false;
    // The reload started next covers the waiting requests too, so leaving this set would cause one
    // more for nothing.
    pendingReload_ = false;
    startReload();
  }
}

// Continues from the date and id of the last row until the target is reached or a page comes back
// short. For a target of 100, full pages give 40, 80, then 120 rows and the loop stops; if the
// second page has 15 rows, it stops at 55. A target of 40 or less keeps just the first page. The
// result may therefore exceed the target.
async::Task<std::vector<provider_conversation::ConversationSummary>> ConversationStoreSettingsViewModel::loadPages(
    std::vector<ConversationSummary> first, std::size_t target) {
  auto self = shared_from_this();
  std::vector<ConversationSummary> result = std::move(first);
  std::size_t lastPageSize = result.size();
  while (lastPageSize == conversationPageSize && result.size() < target) {
    // The loop condition guarantees a full last page, so back() has a row to return.
    const ConversationSummary last = result.back();
    auto next = co_await capability_->loadConversationPage(static_cast<int>(conversationPageSize), last.lastMessageAt,
                                                           last.id, true);
    lastPageSize = next.size();
    std::move(next.begin(), next.end(), std::back_inserter(result));
  }
  // The store can change between two page reads and hand out a conversation twice; the first
  // occurrence stays, and the order is kept.
  std::set<UUID> seen;
  std::erase_if(result, [&](const ConversationSummary& summary) { return !seen.insert(summary.id).second; });
  co_return result;
}

Task ConversationStoreSettingsViewModel::loadMoreConversations() {
  auto self = shared_from_this();
  if (isReloading_ || isLoadingConversations_ || isLoadingMoreConversations_ || !hasMoreConversations_ ||
      conversations_.empty()) {
    co_return;
  }
  isLoadingMoreConversations_ = true;
  announce(Property::isLoadingMoreConversations);
  const std::size_t count = conversations_.size();
  // Copied, not referenced, because a reload may replace the vector during the wait.
  const ConversationSummary last = conversations_.back();
  auto page = co_await capability_->loadConversationPage(static_cast<int>(conversationPageSize), last.lastMessageAt,
                                                         last.id, true);
  // A reload that finished meanwhile may have changed the end of the list, and this page would
  // then no longer follow on from it.
  if (conversations_.size() == count && !conversations_.empty() && conversations_.back().id == last.id) {
    conversations_.insert(conversations_.end(), page.begin(), page.end());
    announce(Property::conversations);
    // Judged by page length, without asking for the total: a full page means there may be more. If
    // it happened to be the last, the next call gets an empty page and turns this off.
    hasMoreConversations_ = page.size() == conversationPageSize;
    announce(Property::hasMoreConversations);
    reconcileSelection();
    loadMessageCounts(page);
  }
  isLoadingMoreConversations_ = false;
  announce(Property::isLoadingMoreConversations);
}

Task ConversationStoreSettingsViewModel::loadOnAppear() {
  auto self = shared_from_this();
  // The flag starts out true, so the first appearance loads the list from scratch. Once a reload
  // has cleared it, a later appearance refreshes the loaded rows in place.
  if (isLoadingConversations_) {
    if (conversations_.empty()) co_await reload(true);
    co_return;
  }
  co_await refreshLoadedConversations();
}

// Looks the row up by id because the list may have changed while the summary was read; a row that
// has gone is ignored. The position stays as it was, even if the new summary would sort elsewhere.
void ConversationStoreSettingsViewModel::replaceLoaded(const ConversationSummary& summary) {
  auto found = std::find_if(conversations_.begin(), conversations_.end(),
                            [&](const ConversationSummary& loaded) { return loaded.id == summary.id; });
  if (found == conversations_.end()) return;
  *found = summary;
  announce(Property::conversations);
}

Task ConversationStoreSettingsViewModel::refreshLoadedConversations() {
  auto self = shared_from_this();
  for (const auto& id : conversationIDs()) {
    if (auto summary = co_await capability_->conversationSummary(id)) replaceLoaded(*summary);
  }
}

void ConversationStoreSettingsViewModel::refreshConversation(UUID id) {
  const auto ids = conversationIDs();
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) return;
  // Holds the capability but not the model during the read, so a pending refresh does not keep a
  // discarded model alive.
  async::spawn([weak = weak_from_this(), capability = capability_, id]() -> Task {
    auto summary = co_await capability->conversationSummary(id);
    auto model = weak.lock();
    if (summary && model) model->replaceLoaded(*summary);
  });
}

// Prefers the active conversation if it is loaded, otherwise the first. An empty list uses up the
// seeding as well; reconcileSelection then picks the first row once there are some.
void ConversationStoreSettingsViewModel::seedSelectionIfNeeded() {
  if (didSeedSelection_) return;
  didSeedSelection_ = true;
  const auto active = capability_->activeConversationID();
  const auto ids = conversationIDs();
  if (active && std::find(ids.begin(), ids.end(), *active) != ids.end()) {
    setSelected(active);
  } else {
    setSelected(ids.empty() ? std::nullopt : std::optional(ids.front()));
  }
}

void ConversationStoreSettingsViewModel::reconcileSelection() {
  if (!didSeedSelection_) {
    seedSelectionIfNeeded();
    return;
  }
  const auto ids = conversationIDs();
  if (selectedConversationID_ && std::find(ids.begin(), ids.end(), *selectedConversationID_) != ids.end()) return;
  setSelected(ids.empty() ? std::nullopt : std::optional(ids.front()));
}

void ConversationStoreSettingsViewModel::loadMessageCounts(const std::vector<ConversationSummary>& summaries) {
  for (const auto& summary : summaries) {
    // Known counts are left alone here; a changed one is corrected by flushPendingCountRefresh.
    if (messageCounts_.count(summary.id)) continue;
    messageCounts_[summary.id] = capability_->conversationMessageCount(summary.id);
    announce(Property::messageCounts);
  }
}

void ConversationStoreSettingsViewModel::dropUnlistedMessageCounts() {
  std::unordered_set<UUID> listed;
  for (const auto& summary : conversations_) listed.insert(summary.id);
  std::erase_if(messageCounts_, [&](const auto& entry) { return !listed.contains(entry.first); });
  // A waiting id left in place would make the next flush enter a count for an unlisted
  // conversation again.
  std::erase_if(pendingCountRefreshIDs_, [&](const UUID& id) { return !listed.contains(id); });
}

void ConversationStoreSettingsViewModel::setSettingsVisible(bool visible) {
  if (visible == isSettingsVisible_) return;
  isSettingsVisible_ = visible;
  if (visible) {
    // Message changes are ignored while the page is hidden, so the known counts may be stale and
    // all loaded rows are counted again.
    for (const auto& summary : conversations_) pendingCountRefreshIDs_.insert(summary.id);
    if (!pendingCountRefreshIDs_.empty()) scheduleCountRefresh();
    return;
  }
  countRefreshTask_.cancel();
  countRefreshTask_ = {};
  pendingCountRefreshIDs_.clear();
  messageRefreshTask_.cancel();
  messageRefreshTask_ = {};
}

// Restarts the delay while the ids gather in the set. Changes at 0, 50 and 100 ms lead to one
// flush at about 220 ms, with a conversation changed twice counted once.
void ConversationStoreSettingsViewModel::scheduleCountRefresh() {
  countRefreshTask_.cancel();
  countRefreshTask_ = async::spawn([weak = weak_from_this()]() -> Task {
    if (!co_await debounce()) co_return;
    if (auto model = weak.lock()) model->flushPendingCountRefresh();
  });
}

void ConversationStoreSettingsViewModel::flushPendingCountRefresh() {
  // Emptied before the loop, so an id added by the change handler during an announcement waits for
  // the next flush and does not disturb this iteration.
  const auto ids = std::exchange(pendingCountRefreshIDs_, {});
  for (const auto& id : ids) {
    const auto count = capability_->conversationMessageCount(id);
    auto found = messageCounts_.find(id);
    if (found != messageCounts_.end() && found->second == count) continue;
    messageCounts_[id] = count;
    announce(Property::messageCounts);
  }
}

Task ConversationStoreSettingsViewModel::loadMessagesForSelected() {
  auto self = shared_from_this();
  if (!selectedConversationID_) {
    messagesForSelected_.clear();
    announce(Property::messagesForSelected);
    co_return;
  }
  const UUID id = *selectedConversationID_;
  auto messages = co_await capability_->loadConversationMessages(id);
  if (messages.size() > messageDisplayLimit) {
    // Drops from the front and keeps the tail: of 100 messages the first 60 go.
    messages.erase(messages.begin(), messages.end() - static_cast<std::ptrdiff_t>(messageDisplayLimit));
  }
  // The user may have picked another conversation during the wait; its messages must not be
  // overwritten by the ones read for the earlier pick.
  if (selectedConversationID_ != id) co_return;
  messagesForSelected_ = std::move(messages);
  announce(Property::messagesForSelected);
}

void ConversationStoreSettingsViewModel::handleConversationEvent(const ConversationEvent& event) {
  using Kind = ConversationEvent::Kind;
  switch (event.kind) {
    case Kind::created:
    case Kind::deleted:
    case Kind::updated:
    case Kind::listChanged:
      // A burst of events during one reload sets the same flag again and costs a single follow-up.
      if (isReloading_) {
        pendingReload_ = true;
      } else {
        startReload();
      }
      return;
    // These changes concern one conversation, so its row is read again without fetching the list.
    case Kind::providerChanged:
    case Kind::verbosityChanged:
    case Kind::reasoningChanged:
    case Kind::automationChanged:
    case Kind::languageChanged:
      if (event.conversationID) refreshConversation(*event.conversationID);
      return;
    case Kind::selected:
    case Kind::markedActive:
      return;
  }
}

void ConversationStoreSettingsViewModel::handleMessageChange(const MessageChange& change) {
  if (!isSettingsVisible_) return;
  using Kind = MessageChange::Kind;
  const bool changesCount = change.kind == Kind::persisted || change.kind == Kind::deleted ||
                            change.kind == Kind::truncated || change.kind == Kind::cleared;
  // An entry in messageCounts_ stands for a listed conversation; changes to others are not
  // counted.
  if (changesCount && messageCounts_.count(change.conversationID)) {
    pendingCountRefreshIDs_.insert(change.conversationID);
    scheduleCountRefresh();
  }
  if (selectedConversationID_ != change.conversationID) return;
  // Any kind of change to the selected conversation restarts the delay, so a run of quick changes
  // ends in one reload of its messages.
  messageRefreshTask_.cancel();
  messageRefreshTask_ = async::spawn([weak = weak_from_this()]() -> Task {
    if (!co_await debounce()) co_return;
    if (auto model = weak.lock()) co_await model->loadMessagesForSelected();
  });
}

}  // namespace kivo::plugin_conversation_manager

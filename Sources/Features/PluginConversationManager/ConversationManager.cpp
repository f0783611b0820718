/*
 * Keeps the in-memory side of the conversation manager: the start-up load, the bounded list of
 * recent conversations, the selection with its title, and the delivery of changes to observers and
 * the kernel event bus. The load reads the store and the state file in a task, then merges them
 * with what changed meanwhile, which it detects by a generation counter that insertions and
 * selection changes advance. A single row read later goes through upsertConversation, which
 * records its settings and trims the list. Selecting or deselecting tells observers first, then
 * saves the state, then posts on the bus.
 */
#include "PluginConversationManager/ConversationManager.hpp"

#include <algorithm>
#include <iterator>
#include <chrono>

#include "KernelCore/KernelCoreEventBus.hpp"
#include "Platform/Async/Sleep.hpp"
#include "PluginConversationManager/ConversationEvents.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "PluginConversationManager/ConversationStoreSubmission.hpp"

namespace kivo::plugin_conversation_manager {

using platform::async::assertMainActor;
using platform::foundation::UUID;
using provider_conversation::ConversationEvent;
using provider_conversation::ConversationSummary;

const platform::log::Logger& ConversationManager::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "plugin.conversation-manager");
  return instance;
}

// The state file is built from the member dataDirectory_, not from the dependency, which has been
// moved from by then. This relies on dataDirectory_ being declared before stateFile_ in the class,
// since members are initialised in declaration order.
ConversationManager::ConversationManager(Dependencies dependencies)
    : store_(std::move(dependencies.store)),
      dataDirectory_(std::move(dependencies.dataDirectory)),
      stateFile_(dataDirectory_, dependencies.stateWriteCoalescing),
      llmProviderManager_{std::move(dependencies.llmProviderManager),
                          std::move(dependencies.llmProviderManagerResolver)},
      toolManager_{std::move(dependencies.toolManager), std::move(dependencies.toolManagerResolver)},
      eventBus_(std::move(dependencies.eventBus)),
      messageManager_{std::move(dependencies.messageManager), std::move(dependencies.messageManagerResolver)},
      agentTurn_{std::move(dependencies.agentTurn), std::move(dependencies.agentTurnResolver)},
      project_(std::move(dependencies.project)) {
  // Settings for every conversation given its own, for the life of the process: four entries to a
  // bucket keep the bucket array a quarter of its size.
  ownSettings_.max_load_factor(4.0f);
  // The handle is this manager's, and cancelled first thing in its destructor: no event reaches a
  // manager that is going away.
  if (project_) {
    // The callback captures a plain this because weak_from_this yields an empty pointer until
    // make_shared has finished the construction.
    projectObserver_ =
        project_->observe([this](const provider_project::ProjectProvidingEvent& event) { handleProjectEvent(event); });
  }
}

ConversationManager::~ConversationManager() {
  if (projectObserver_) projectObserver_->cancel();
  // The delayed announcement holds the manager weakly, so it could not run on a destroyed one;
  // cancelling ends its wait early.
  if (conversationsChangeTask_.valid()) conversationsChangeTask_.cancel();
}

// --- Start-up load ---------------------------------------------------------------------------------

void ConversationManager::loadInitialConversations() {
  assertMainActor("ConversationManager.loadInitialConversations");
  isLoadingConversations_ = true;
  // Without a store there is nothing to wait for, so loading ends here and hasReadState_ stays
  // false; saveState checks that flag only when a store exists.
  if (!store_) {
    conversations_.clear();
    isLoadingConversations_ = false;
    return;
  }
  // Noted now, not when the task starts: whatever happens after this call is newer than the page.
  platform::async::spawn(
      [self = strongSelf(), generation = conversationMutationGeneration_,
       selection = selectedConversationID_]() -> Task<void> { co_await self->runInitialLoad(generation, selection); });
}

// Runs the slow reads in order and leaves every change of memory to applyInitialLoad at the end.
// The spawned task holds a strong reference, so the manager lives until the load is over.
platform::async::Task<void> ConversationManager::runInitialLoad(std::int64_t startGeneration,
                                                                std::optional<UUID> startSelection) {
  const std::shared_ptr<ConversationStore> store = store_;

  // Awaited before the page is fetched, so that the page is read after the model ids have been
  // migrated.
  co_await submitToStore(store, [](ConversationStore& s) { return s.migrateModelIDs(); }).result();

  const std::optional<ConversationState> state = co_await stateFile_.load();
  const std::optional<UUID> restoredSelection = state ? state->selectedConversationID : std::nullopt;

  Summaries page = co_await store->perform(
      [](ConversationStore& s) { return s.fetchPage(initialPageSize, std::nullopt, std::nullopt, false); });
  // The page holds at most 40 recent rows, so a conversation selected in the last run may be
  // older. It is then fetched alone and appended, giving 41 entries. A child conversation is not
  // appended, because the window holds top-level ones only.
  if (restoredSelection && std::none_of(page.begin(), page.end(),
                                        [&](const ConversationSummary& s) { return s.id == *restoredSelection; })) {
    auto job = [id = *restoredSelection](ConversationStore& s) { return s.fetchSummary(id); };
    std::optional<ConversationSummary> stored = co_await store->perform(std::move(job));
    if (stored && !stored->parentConversationID) page.push_back(std::move(*stored));
  }
  applyInitialLoad(startGeneration, std::move(page), restoredSelection, startSelection, state);
}

// Merges the loaded page and state into memory in one go, with no suspension in between. A
// generation equal to startGeneration means that no insertion and no selection change happened
// during the reads, so the page can replace the window; otherwise the two are merged.
void ConversationManager::applyInitialLoad(std::int64_t startGeneration, Summaries page,
                                           std::optional<UUID> restoredSelection, std::optional<UUID> startSelection,
                                           const std::optional<ConversationState>& state) {
  const auto pageHolds = [&page](const UUID& id) {
    return std::any_of(page.begin(), page.end(), [&](const ConversationSummary& s) { return s.id == id; });
  };
  if (conversationMutationGeneration_ == startGeneration) {
    // Copied, not moved, because pageHolds still searches the page below. The window is filled
    // before the selection is set, so that the title refresh inside the setter can find the
    // summary.
    conversations_ = page;
    if (!selectedConversationID_) setSelectedConversationID(restoredSelection);
    // A selection whose row is not in the page, for example one that no longer exists in the
    // store, falls back to the first row of the page, or to none when the page is empty.
    if (selectedConversationID_ && !pageHolds(*selectedConversationID_)) {
      setSelectedConversationID(page.empty() ? std::nullopt : std::optional<UUID>(page.front().id));
    }
  } else {
    // Summaries inserted while the store was read are newer than the page unless the page says so.
    Summaries merged = conversations_;
    for (ConversationSummary& pageSummary : page) {
      auto present = std::find_if(merged.begin(), merged.end(),
                                  [&](const ConversationSummary& s) { return s.id == pageSummary.id; });
      // Entries already in memory keep their place, and unknown page rows are appended. When both
      // sides hold a conversation, the page wins only with a strictly later updatedAt, so a tie
      // keeps the version in memory.
      if (present == merged.end()) {
        merged.push_back(std::move(pageSummary));
      } else if (pageSummary.updatedAt > present->updatedAt) {
        *present = std::move(pageSummary);
      }
    }
    conversations_ = std::move(merged);
    // If something was selected when the load began and nothing is now, the selection was cleared
    // during the load, and restoring the stored one would undo that.
    if (!selectedConversationID_ && !startSelection) setSelectedConversationID(restoredSelection);
  }
  if (state) {
    const EarlyGlobalChanges& early = earlyGlobalChanges_;
    if (state->globalLanguage && !early.language) globalLanguage_ = *state->globalLanguage;
    if (state->globalVerbosity && !early.verbosity) globalVerbosity_ = *state->globalVerbosity;
    if (state->globalAutomationLevel && !early.automationLevel) globalAutomationLevel_ = *state->globalAutomationLevel;
    // The effort is optional, so an empty value can mean a chosen "none" or a state that never
    // recorded one. The flag tells them apart: only when it is true does the stored value, even an
    // empty one, replace the default.
    if (state->hasGlobalReasoningEffort.value_or(false) && !early.reasoningEffort) {
      globalReasoningEffort_ = state->globalReasoningEffort;
    }
  }
  // Set before saveState, which returns without writing while a store exists and this is false.
  // The loading flag is cleared before the announcements, so that observers who ask during them
  // see a finished load.
  hasReadState_ = true;
  refreshCurrentTitle();
  saveState();
  isLoadingConversations_ = false;
  notifyConversationsChanged();
  postSelectedConversationDidChange();
}

// --- Window ----------------------------------------------------------------------------------------

ConversationManager::Summaries ConversationManager::conversations() {
  assertMainActor("ConversationManager.conversations");
  return conversations_;
}

ConversationManager::Summaries ConversationManager::sortedConversations() {
  assertMainActor("ConversationManager.sortedConversations");
  Summaries sorted = conversations_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const ConversationSummary& a, const ConversationSummary& b) {
    if (a.lastMessageAt != b.lastMessageAt) return a.lastMessageAt > b.lastMessageAt;
    return a.id.uuidString() > b.id.uuidString();
  });
  return sorted;
}

std::optional<UUID> ConversationManager::selectedConversationID() {
  assertMainActor("ConversationManager.selectedConversationID");
  return selectedConversationID_;
}

std::string ConversationManager::currentTitle() {
  assertMainActor("ConversationManager.currentTitle");
  return currentTitle_;
}

bool ConversationManager::isLoadingConversations() {
  assertMainActor("ConversationManager.isLoadingConversations");
  return isLoadingConversations_;
}

std::filesystem::path ConversationManager::dataDirectory() { return dataDirectory_; }

bool ConversationManager::isSending(std::optional<UUID>) { return false; }

// Searches the window only, so null means "not in memory", not "does not exist". The pointer leads
// into the vector: any insertion, trim or reordering of conversations_ can invalidate it, so don't
// keep it across such a call.
ConversationSummary* ConversationManager::summary(const UUID& id) {
  auto found = std::find_if(conversations_.begin(), conversations_.end(),
                            [&](const ConversationSummary& s) { return s.id == id; });
  return found == conversations_.end() ? nullptr : &*found;
}

// Inserts or replaces a top-level summary, then trims the window. A child is ignored entirely, its
// settings included.
void ConversationManager::upsertConversation(ConversationSummary inserted) {
  if (inserted.parentConversationID) return;
  ++conversationMutationGeneration_;
  const UUID id = inserted.id;
  // Only values the summary carries are copied, so an absent one leaves the setting recorded
  // earlier in place. They are kept apart from the window because the summary may be trimmed from
  // it later.
  if (inserted.language || inserted.modelID || inserted.automationLevel || inserted.reasoningEffort) {
    OwnSettings& own = ownSettings_[id];
    if (inserted.language) own.language = inserted.language;
    if (inserted.modelID) own.modelID = sharedModelID(*inserted.modelID);
    if (inserted.automationLevel) own.automationLevel = inserted.automationLevel;
    if (inserted.reasoningEffort) own.reasoningEffort = inserted.reasoningEffort;
  }
  if (ConversationSummary* present = summary(id)) {
    *present = std::move(inserted);
  } else {
    conversations_.push_back(std::move(inserted));
  }
  // The selected conversation may have just received its first summary or a new title. Observers
  // hear of it here only when the displayed title really differs.
  if (selectedConversationID_ == id) {
    const std::string before = currentTitle_;
    refreshCurrentTitle();
    if (currentTitle_ != before) notifyConversationObservers(ConversationEvent::updated(id));
  }
  if (conversations_.size() <= windowLimit) return;
  // The newest `windowLimit`, and the selected one after them when it is older; sorted in place,
  // since every new conversation of a full window comes here. The window was left sorted by the
  // last trim, so usually only the conversation just added is out of place: it moves to where the
  // stable sort would put it (after those that compare equal), without sorting the rest again.
  const auto newerFirst = [](const ConversationSummary& a, const ConversationSummary& b) {
    // Ties are broken by creation time here, not by id text as in sortedConversations; this order
    // decides which conversations stay, not how they are shown.
    if (a.lastMessageAt != b.lastMessageAt) return a.lastMessageAt > b.lastMessageAt;
    return a.createdAt > b.createdAt;
  };
  const auto last = std::prev(conversations_.end());
  // The test holds when everything before the last element is in order. With message times 50, 40,
  // 30 and a new 45, upper_bound finds the 40; 40 and 30 shift one place back, and the result is
  // 50, 45, 40, 30.
  if (std::is_sorted_until(conversations_.begin(), conversations_.end(), newerFirst) >= last) {
    // One move per summary passed over (a rotation would swap them, three moves each).
    const auto place = std::upper_bound(conversations_.begin(), last, *last, newerFirst);
    ConversationSummary added = std::move(*last);
    std::move_backward(place, last, conversations_.end());
    *place = std::move(added);
  } else {
    std::stable_sort(conversations_.begin(), conversations_.end(), newerFirst);
  }
  std::size_t kept = windowLimit;
  if (selectedConversationID_) {
    const auto selected =
        std::find_if(conversations_.begin(), conversations_.end(),
                     [&](const ConversationSummary& s) { return s.id == *selectedConversationID_; });
    const auto position = static_cast<std::size_t>(selected - conversations_.begin());
    // Positions 0 to 79 survive the trim anyway. A selected summary at 80 is already in the extra
    // slot and must not be moved onto itself; one at 81 or beyond is moved into slot 80. Either
    // way 81 entries are kept.
    if (selected != conversations_.end() && position >= windowLimit) {
      if (position != windowLimit) conversations_[windowLimit] = std::move(*selected);
      kept = windowLimit + 1;
    }
  }
  conversations_.erase(conversations_.begin() + static_cast<std::ptrdiff_t>(kept), conversations_.end());
}

// Compares what verbosity(id) answers before and after the insertion, since a row from the store
// can change the effective value without any setter being called. The id is copied first because
// the summary is moved away.
void ConversationManager::upsertConversationNotifyingVerbosity(ConversationSummary inserted) {
  const UUID id = inserted.id;
  const ResponseVerbosity before = verbosity(id);
  upsertConversation(std::move(inserted));
  if (selectedConversationID_ == id && verbosity(id) != before) {
    notifyConversationObservers(ConversationEvent::verbosityChanged(id));
  }
}

// --- Selection -------------------------------------------------------------------------------------

void ConversationManager::setSelectedConversationID(std::optional<UUID> selection) {
  const std::optional<UUID> previous = selectedConversationID_;
  selectedConversationID_ = selection;
  selectionDidChange(previous);
}

// Selecting the same conversation again stops here: no new generation and no observer calls. The
// callers' finishSelectionChange still runs, so the state is saved and the kernel event posted
// even then.
void ConversationManager::selectionDidChange(std::optional<UUID> previous) {
  if (previous == selectedConversationID_) return;
  ++conversationMutationGeneration_;
  refreshCurrentTitle();
  notifySelectedConversationObservers();
  notifyConversationObservers(ConversationEvent::selected(selectedConversationID_));
}

void ConversationManager::finishSelectionChange() {
  refreshCurrentTitle();
  saveState();
  postSelectedConversationDidChange();
}

void ConversationManager::selectConversation(UUID id) {
  assertMainActor("ConversationManager.selectConversation");
  if (pendingDeletionIDs_.count(id)) return;
  setSelectedConversationID(id);
  finishSelectionChange();
  if (summary(id) || !store_) return;
  // The selection is announced at once, and the missing summary follows. If A is selected and then
  // B before A's row arrives, the row is dropped because the selection is no longer A. The weak
  // reference lets the manager be destroyed during the read.
  platform::async::spawn([weak = weak_from_this(), store = store_, id]() -> Task<void> {
    auto job = [id](ConversationStore& s) { return s.fetchSummary(id); };
    std::optional<ConversationSummary> stored = co_await store->perform(std::move(job));
    auto self = weak.lock();
    if (!stored || !self || self->selectedConversationID_ != id) co_return;
    self->upsertConversationNotifyingVerbosity(std::move(*stored));
    self->refreshCurrentTitle();
    self->notifyConversationObservers(ConversationEvent::updated(id));
  });
}

void ConversationManager::deselectConversation() {
  assertMainActor("ConversationManager.deselectConversation");
  setSelectedConversationID(std::nullopt);
  finishSelectionChange();
}

void ConversationManager::handleProjectEvent(const provider_project::ProjectProvidingEvent& event) {
  using provider_project::ProjectChangeReason;
  const auto* change = std::get_if<provider_project::CurrentProjectChanged>(&event);
  if (!change) return;
  if (change->reason == ProjectChangeReason::userSelected || change->reason == ProjectChangeReason::externalOpen) {
    deselectConversation();
  }
}

// Falls back to the placeholder also when the selected conversation has no summary in the window,
// as happens until its row has been fetched.
void ConversationManager::refreshCurrentTitle() {
  std::string title = noConversationTitle;
  if (selectedConversationID_) {
    if (const ConversationSummary* selected = summary(*selectedConversationID_)) title = selected->displayTitle();
  }
  if (title != currentTitle_) currentTitle_ = std::move(title);
}

void ConversationManager::saveState() {
  if (store_ && !hasReadState_) return;
  stateFile_.save(ConversationState{selectedConversationID_, globalVerbosity_, globalLanguage_, globalAutomationLevel_,
                                    true, globalReasoningEffort_});
}

void ConversationManager::postSelectedConversationDidChange() {
  if (!eventBus_) return;
  const SelectedConversationDidChangeEvent event(selectedConversationID_);
  eventBus_->post(event, SelectedConversationDidChangeEvent::notificationName(), event.userInfo());
}

// --- Notifications ---------------------------------------------------------------------------------

void ConversationManager::notifyConversationObservers(const ConversationEvent& event) {
  std::erase_if(conversationObservers_, [](const WeakConversationObserver& entry) { return entry.handle.expired(); });
  const std::vector<WeakConversationObserver> entries = conversationObservers_;
  for (const WeakConversationObserver& entry : entries) {
    if (auto handle = entry.handle.lock(); handle && !handle->cancelled) handle->callback(event);
  }
}

void ConversationManager::notifySelectedConversationObservers() {
  std::erase_if(selectedConversationObservers_,
                [](const WeakSelectedConversationObserver& entry) { return entry.handle.expired(); });
  const std::vector<WeakSelectedConversationObserver> entries = selectedConversationObservers_;
  // Taken once, so that every observer of this round gets the same value even if a callback
  // changes the selection.
  const std::optional<UUID> selection = selectedConversationID_;
  for (const WeakSelectedConversationObserver& entry : entries) {
    if (auto handle = entry.handle.lock(); handle && !handle->cancelled) handle->callback(selection);
  }
}

void ConversationManager::notifyConversationsChanged() {
  // An announcement made now also covers the one still waiting, which is dropped to avoid a
  // second.
  if (conversationsChangeTask_.valid()) {
    conversationsChangeTask_.cancel();
    conversationsChangeTask_ = {};
  }
  notifyConversationObservers(ConversationEvent::listChanged());
  if (eventBus_) {
    const ConversationsDidChangeEvent event;
    eventBus_->post(event, ConversationsDidChangeEvent::notificationName(), event.userInfo());
  }
}

// Gathers bursts of changes into one announcement, sent 200 ms after the last call, since each
// call restarts the wait. Calls at 0, 150 and 300 ms lead to a single announcement at about 500
// ms.
void ConversationManager::scheduleConversationsChanged() {
  if (conversationsChangeTask_.valid()) conversationsChangeTask_.cancel();
  conversationsChangeTask_ = platform::async::spawn([weak = weak_from_this()]() -> Task<void> {
    try {
      co_await platform::async::sleepFor(std::chrono::milliseconds(200));
    } catch (const platform::async::CancellationError&) {
      co_return;
    }
    if (platform::async::isCancelled()) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    // Emptied first, because notifyConversationsChanged cancels whatever task is stored here, and
    // that would be the one now running.
    self->conversationsChangeTask_ = {};
    self->notifyConversationsChanged();
  });
}

// --- Observers -------------------------------------------------------------------------------------

std::shared_ptr<provider_conversation::ConversationObserverHandle> ConversationManager::addConversationObserver(
    EventCallback callback) {
  assertMainActor("ConversationManager.addConversationObserver");
  auto handle = std::make_shared<ConversationObserverHandleImpl>(weak_from_this(), std::move(callback));
  conversationObservers_.push_back({handle});
  return handle;
}

std::shared_ptr<provider_conversation::SelectedConversationObserverHandle>
ConversationManager::addSelectedConversationObserver(SelectionCallback callback) {
  assertMainActor("ConversationManager.addSelectedConversationObserver");
  auto handle = std::make_shared<ConversationSelectedConversationObserverHandle>(weak_from_this(), std::move(callback));
  selectedConversationObservers_.push_back({handle});
  return handle;
}

void ConversationManager::removeConversationObserver(const ConversationObserverHandleImpl* handle) {
  std::erase_if(conversationObservers_,
                [handle](const WeakConversationObserver& entry) { return entry.handle.lock().get() == handle; });
}

void ConversationManager::removeSelectedConversationObserver(
    const ConversationSelectedConversationObserverHandle* handle) {
  std::erase_if(selectedConversationObservers_, [handle](const WeakSelectedConversationObserver& entry) {
    return entry.handle.lock().get() == handle;
  });
}

// Registers each live callback with the other manager as well and hangs the new handle on the old
// one, so that callers can keep the handle they have and cancel both through it. The entries here
// stay registered. A repeated transfer first cancels the earlier forwarding, so a callback is not
// registered twice through the same handle.
void ConversationManager::transferObservers(ConversationManaging& other) {
  assertMainActor("ConversationManager.transferObservers");
  if (&other == this) return;
  std::erase_if(selectedConversationObservers_,
                [](const WeakSelectedConversationObserver& entry) { return entry.handle.expired(); });
  std::erase_if(conversationObservers_, [](const WeakConversationObserver& entry) { return entry.handle.expired(); });
  for (const WeakSelectedConversationObserver& entry : std::vector(selectedConversationObservers_)) {
    auto handle = entry.handle.lock();
    if (!handle) continue;
    if (auto previous = std::exchange(handle->forwardedHandle, nullptr)) previous->cancel();
    handle->forwardedHandle = other.addSelectedConversationObserver(handle->callback);
  }
  for (const WeakConversationObserver& entry : std::vector(conversationObservers_)) {
    auto handle = entry.handle.lock();
    if (!handle) continue;
    if (auto previous = std::exchange(handle->forwardedHandle, nullptr)) previous->cancel();
    handle->forwardedHandle = other.addConversationObserver(handle->callback);
  }
}

// Safe to repeat: the flag is set before anything else, which also makes a notification round in
// progress skip this handle. If the manager is already gone, only the forwarded registration is
// left to cancel.
void ConversationObserverHandleImpl::cancel() {
  if (cancelled) return;
  cancelled = true;
  if (auto manager = owner.lock()) manager->removeConversationObserver(this);
  if (auto forwarded = std::exchange(forwardedHandle, nullptr)) forwarded->cancel();
}

void ConversationSelectedConversationObserverHandle::cancel() {
  if (cancelled) return;
  cancelled = true;
  if (auto manager = owner.lock()) manager->removeSelectedConversationObserver(this);
  // Detached before it is cancelled, so that the handle no longer refers to it if the call leads
  // back here.
  if (auto forwarded = std::exchange(forwardedHandle, nullptr)) forwarded->cancel();
}

}  // namespace kivo::plugin_conversation_manager

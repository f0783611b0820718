/*
 * Keeps the chat section's state and publishes a change in two steps: announceWillChange() before
 * a field is written, then an event with the new state to the observers. Registrations, removals
 * and plain setters each funnel through one publish template, which keeps that order in one place.
 * After bind(), header visibility follows the selected conversation. The width belongs to one
 * active owner at a time, whose ideal is restored from a store on activation and saved on every
 * resize. Work that runs later holds the service weakly.
 */
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "ProviderConversation/ConversationManaging.hpp"

namespace kivo::provider_chat_section {

namespace async = platform::async;

namespace {

// Replaces records by id (a later one of the same call wins) and sorts by (order, id).
template <class Record>
std::vector<Record> merged(const std::vector<Record>& current, std::vector<Record> added) {
  // Keyed by id, so added records overwrite current ones: a with order 1 and b with order 2,
  // merged with a new a of order 3, gives b, a.
  std::map<std::string, Record> byID;
  for (const auto& record : current) byID.insert_or_assign(record.id, record);
  for (auto& record : added) byID.insert_or_assign(record.id, std::move(record));
  std::vector<Record> result;
  result.reserve(byID.size());
  for (auto& [id, record] : byID) result.push_back(std::move(record));
  // Ids are unique by now, so the id settles every tie and the result does not depend on
  // registration order: (10, b), (10, a), (5, z) become z, a, b.
  std::stable_sort(result.begin(), result.end(), [](const Record& a, const Record& b) {
    return a.order != b.order ? a.order < b.order : a.id < b.id;
  });
  return result;
}

// Parameters are taken by value because the coroutine outlives the call that starts it. A waiting
// refresh does not keep the service alive: if the service is gone after the yield, finish never
// runs.
async::Task<void> runRefresh(std::weak_ptr<DefaultChatSectionProviding> weakService,
                             std::function<void(DefaultChatSectionProviding&)> finish) {
  co_await async::yieldNow();
  if (auto service = weakService.lock()) finish(*service);
}

}  // namespace

DefaultChatSectionProviding::DefaultChatSectionProviding(std::shared_ptr<ChatSectionWidthStoring> defaultWidthStore)
    : defaultWidthStore_(std::move(defaultWidthStore)) {}

DefaultChatSectionProviding::~DefaultChatSectionProviding() = default;

template <class Event, class Record>
void DefaultChatSectionProviding::publishRegistration(std::vector<Record>& list, std::vector<Record> added) {
  async::assertMainActor("DefaultChatSectionProviding");
  announceWillChange();
  list = merged(list, std::move(added));
  // The event gets its own copy of the list, so an observer that registers or removes something in
  // its callback does not alter the event being delivered.
  notifyObservers({Event{list}});
}

template <class Event, class Record>
void DefaultChatSectionProviding::publishRemoval(std::vector<Record>& list, const std::string& id) {
  async::assertMainActor("DefaultChatSectionProviding");
  // Checked before the announcement, so an unknown id causes neither an announcement nor an event.
  if (std::none_of(list.begin(), list.end(), [&](const Record& record) { return record.id == id; })) return;
  announceWillChange();
  std::erase_if(list, [&](const Record& record) { return record.id == id; });
  notifyObservers({Event{list}});
}

template <class Event, class Value>
void DefaultChatSectionProviding::publishValue(Value& field, Value value) {
  async::assertMainActor("DefaultChatSectionProviding");
  // Setting the current value again is silent for both kinds of observer.
  if (value == field) return;
  announceWillChange();
  // Copied, not moved: the next statement still needs the value for the event.
  field = value;
  notifyObservers({Event{std::move(value)}});
}

void DefaultChatSectionProviding::registerItems(std::vector<ChatSectionItem> items) {
  publishRegistration<ChatSectionProvidingEvent::ItemsChanged>(items_, std::move(items));
}

void DefaultChatSectionProviding::unregisterItem(const std::string& id) {
  publishRemoval<ChatSectionProvidingEvent::ItemsChanged>(items_, id);
}

void DefaultChatSectionProviding::refreshItems() {
  async::assertMainActor("DefaultChatSectionProviding");
  // One pending coroutine serves the whole burst: three calls before it resumes give one event.
  if (refreshPending_) return;
  refreshPending_ = true;
  std::function<void(DefaultChatSectionProviding&)> finish = [](DefaultChatSectionProviding& service) {
    // Cleared before anyone is told, so a refresh requested from within a callback schedules
    // another event instead of being swallowed. The list is read here, not at the request, so
    // registrations made in between are included.
    service.refreshPending_ = false;
    service.announceWillChange();
    service.notifyObservers({ChatSectionProvidingEvent::ItemsChanged{service.items_}});
  };
  // The object must be owned by a shared_ptr: otherwise the weak pointer is empty, finish never
  // runs and refreshPending_ stays true, which blocks later refreshes.
  async::spawn(runRefresh(weak_from_this(), std::move(finish)));
}

void DefaultChatSectionProviding::registerBarItems(std::vector<ChatSectionBarItem> items) {
  publishRegistration<ChatSectionProvidingEvent::BarItemsChanged>(barItems_, std::move(items));
}

void DefaultChatSectionProviding::unregisterBarItem(const std::string& id) {
  publishRemoval<ChatSectionProvidingEvent::BarItemsChanged>(barItems_, id);
}

void DefaultChatSectionProviding::registerRootWrappers(std::vector<ChatSectionRootWrapper> wrappers) {
  publishRegistration<ChatSectionProvidingEvent::RootWrappersChanged>(rootWrappers_, std::move(wrappers));
}

void DefaultChatSectionProviding::unregisterRootWrapper(const std::string& id) {
  publishRemoval<ChatSectionProvidingEvent::RootWrappersChanged>(rootWrappers_, id);
}

void DefaultChatSectionProviding::setVisible(bool visible) {
  publishValue<ChatSectionProvidingEvent::VisibilityChanged>(isVisible_, visible);
}

void DefaultChatSectionProviding::setContextActive(bool active) {
  publishValue<ChatSectionProvidingEvent::ContextActiveChanged>(isContextActive_, active);
}

void DefaultChatSectionProviding::setActiveContext(std::optional<ChatContext> context) {
  publishValue<ChatSectionProvidingEvent::ActiveContextChanged>(activeContext_, std::move(context));
}

void DefaultChatSectionProviding::setHeaderVisible(bool visible) {
  publishValue<ChatSectionProvidingEvent::HeaderVisibilityChanged>(isHeaderVisible_, visible);
}

std::shared_ptr<ChatSectionProvidingObserverHandle> DefaultChatSectionProviding::observe(Observer callback) {
  async::assertMainActor("DefaultChatSectionProviding");
  return observers_.add(std::move(callback));
}

void DefaultChatSectionProviding::applySelection(bool hasSelection) { setHeaderVisible(hasSelection); }

void DefaultChatSectionProviding::bind(provider_conversation::ConversationManaging& conversationManager) {
  async::assertMainActor("DefaultChatSectionProviding");
  // Binding again replaces the earlier observation, so a previous manager no longer drives the
  // header.
  if (conversationSelectionObserver_) conversationSelectionObserver_->cancel();
  // Brings the header in line with the present selection without waiting for the next change.
  applySelection(conversationManager.selectedConversationID().has_value());
  std::weak_ptr<DefaultChatSectionProviding> weakSelf = weak_from_this();
  conversationSelectionObserver_ = conversationManager.addSelectedConversationObserver(
      [weakSelf](std::optional<platform::foundation::UUID> selected) {
        // The weak capture keeps the registration from extending the service's life; a call after
        // its destruction does nothing.
        if (auto self = weakSelf.lock()) self->applySelection(selected.has_value());
      });
}

void DefaultChatSectionProviding::activateWidthOwner(const std::string& ownerID,
                                                     std::shared_ptr<ChatSectionWidthStoring> store,
                                                     const ChatSectionWidth& defaultWidth) {
  async::assertMainActor("DefaultChatSectionProviding");
  if (ownerID.empty()) return;
  // A new owner takes over without the previous one having to deactivate first.
  activeWidthOwnerID_ = ownerID;
  // The fallback may be null too; resizing then changes the width without saving it.
  activeWidthStore_ = store ? std::move(store) : defaultWidthStore_;
  // The clamp uses the incoming owner's range, since chatSectionWidth_ still holds the previous
  // one: for 280 to 600 it turns 900 into 600.
  const double ideal = ui_core::restoredLength(activeWidthStore_.get(), ownerID, defaultWidth.idealWidth(),
                                               [&](double value) { return defaultWidth.clamped(value); });
  const ChatSectionWidth width(defaultWidth.minWidth(), ideal, defaultWidth.maxWidth());
  publishValue<ChatSectionProvidingEvent::WidthChanged>(chatSectionWidth_, width);
}

void DefaultChatSectionProviding::deactivateWidthOwner(const std::string& ownerID) {
  async::assertMainActor("DefaultChatSectionProviding");
  // A late call from a replaced owner is ignored: after A, then B activate, deactivating A leaves
  // B's width and store in place.
  if (!activeWidthOwnerID_ || *activeWidthOwnerID_ != ownerID) return;
  activeWidthOwnerID_.reset();
  activeWidthStore_.reset();
  const auto width = ChatSectionWidth::defaultWidth();
  publishValue<ChatSectionProvidingEvent::WidthChanged>(chatSectionWidth_, width);
}

void DefaultChatSectionProviding::resizeChatSection(double idealWidth) {
  async::assertMainActor("DefaultChatSectionProviding");
  // Without an active owner the width stays as it is.
  if (!activeWidthOwnerID_) return;
  // Clamped before saving, so the store receives the width in use: in a range of 280 to 600, a
  // drag to 900 saves 600.
  const double clamped = chatSectionWidth_.clamped(idealWidth);
  // Saved even if the width turns out unchanged and publishValue() stays silent, so dragging back
  // to the default ideal is still remembered.
  if (activeWidthStore_) activeWidthStore_->setValue(clamped, *activeWidthOwnerID_);
  const auto width = chatSectionWidth_.withIdealWidth(clamped);
  publishValue<ChatSectionProvidingEvent::WidthChanged>(chatSectionWidth_, width);
}

ui_core::AnyView DefaultChatSectionProviding::makeChatSectionView() {
  // The view shares ownership of the service; shared_from_this() throws when no shared_ptr owns
  // the object.
  return ui_core::AnyView(ChatSectionHostView{shared_from_this()});
}

ChatSectionHostState DefaultChatSectionProviding::hostState() const {
  // The values are positional and the first three are all bool, so swapping two of them would
  // still compile.
  return ChatSectionHostState{isVisible_, isContextActive_, isHeaderVisible_, activeContext_,
                              items_,     barItems_,        rootWrappers_};
}

void DefaultChatSectionProviding::notifyObservers(const ChatSectionProvidingEvent& event) { observers_.notify(event); }

}  // namespace kivo::provider_chat_section

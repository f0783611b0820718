// The in-memory chat section service: sorted registries, flags, the coalesced refresh, the binding
// to a conversation manager's selection, width owners and weakly held observers.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "Support/MemoryLengthStore.hpp"

using namespace kivo::provider_chat_section;
using kivo::platform::foundation::UUID;
using kivo::provider_conversation::DefaultConversationManager;

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// Sets just the two fields that decide the sorting; the rest keeps its defaults.
ChatSectionItem registered(std::string id, std::int64_t order) {
  ChatSectionItem item;
  item.id = std::move(id);
  item.order = order;
  return item;
}

ChatSectionBarItem barItem(std::string id, std::int64_t order) {
  ChatSectionBarItem item;
  item.id = std::move(id);
  item.order = order;
  return item;
}

template <class Record>
std::vector<std::string> recordIDs(const std::vector<Record>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

// Records what one service publishes on its two channels, the typed events and the plain change
// notices. main is declared first, so the main actor stands in before the service is created and
// outlives it. The callbacks use events and objectChanges through this, so both are declared
// before the handles that keep those callbacks attached.
struct ChatSectionServiceTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<DefaultChatSectionProviding> service = std::make_shared<DefaultChatSectionProviding>();
  std::vector<ChatSectionProvidingEvent> events;
  // The handle has to be stored: an observer ends with its handle, and without one no event would
  // be recorded.
  std::shared_ptr<ChatSectionProvidingObserverHandle> handle =
      service->observe([this](const ChatSectionProvidingEvent& event) { events.push_back(event); });
  int objectChanges = 0;
  std::shared_ptr<kivo::platform::observation::ObservationHandle> objectHandle =
      service->observeWillChange([this] { ++objectChanges; });

  // Picks the events of one kind in the order they arrived, so a test can count that kind without
  // being disturbed by others.
  template <class Case>
  std::vector<Case> eventsOf() const {
    std::vector<Case> found;
    for (const auto& event : events)
      if (const auto* value = event.as<Case>()) found.push_back(*value);
    return found;
  }
};

}  // namespace

TEST_F(ChatSectionServiceTest, StartsVisibleWithTheDefaultContextAndWidth) {
  EXPECT_TRUE(service->isVisible());
  EXPECT_FALSE(service->isContextActive());
  // A context is already set at the start although isContextActive is false; the two are separate
  // settings.
  EXPECT_EQ(service->activeContext(), ChatContext::defaultContext());
  EXPECT_TRUE(service->isHeaderVisible());
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth::defaultWidth());
}

TEST_F(ChatSectionServiceTest, RegistrationsSortByOrderThenIDAndLaterRecordsWin) {
  // "a" and "b" tie at 10, so the id decides, and "c" with 5 comes first. Three records in one
  // call make a single event that carries the sorted list.
  service->registerItems({registered("b", 10), registered("a", 10), registered("c", 5)});
  EXPECT_EQ(recordIDs(service->items()), (std::vector<std::string>{"c", "a", "b"}));
  ASSERT_EQ(eventsOf<ChatSectionProvidingEvent::ItemsChanged>().size(), 1u);
  EXPECT_EQ(recordIDs(eventsOf<ChatSectionProvidingEvent::ItemsChanged>()[0].items),
            (std::vector<std::string>{"c", "a", "b"}));

  // A replacement keeps nothing of the old record and moves to its new place; an identical one or
  // an empty list still publishes.
  service->registerItems({registered("c", 99)});
  EXPECT_EQ(recordIDs(service->items()), (std::vector<std::string>{"a", "b", "c"}));
  service->registerItems({registered("c", 99)});
  service->registerItems({});
  // One event for each of the four registerItems calls so far, and as many change notices.
  // Registering does not compare with what is already there, unlike the flag setters.
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::ItemsChanged>().size(), 4u);
  EXPECT_EQ(objectChanges, 4);

  // Two records with the same id in one call. The later one wins as a whole: "x" sorts with order
  // 2 after "y" with 0, and its placement is the second record's.
  auto first = barItem("x", 1);
  first.placement = ChatSectionBarPlacement::header;
  auto second = barItem("x", 2);
  second.placement = ChatSectionBarPlacement::actionTrailing;
  service->registerBarItems({first, second, barItem("y", 0)});
  ASSERT_EQ(recordIDs(service->barItems()), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(service->barItems()[1].placement, ChatSectionBarPlacement::actionTrailing);

  ChatSectionRootWrapper wrapper;
  wrapper.id = "w";
  service->registerRootWrappers({wrapper});
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::RootWrappersChanged>().size(), 1u);
}

TEST_F(ChatSectionServiceTest, RemovingAnUnknownIDIsSilent) {
  service->registerItems({registered("a", 1), registered("b", 2)});
  service->registerBarItems({barItem("bar", 1)});
  // Drops what the setup calls published, so the counts below belong to the removals alone.
  events.clear();
  objectChanges = 0;

  service->unregisterItem("missing");
  service->unregisterBarItem("missing");
  service->unregisterRootWrapper("missing");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(objectChanges, 0);

  service->unregisterItem("a");
  service->unregisterBarItem("bar");
  ASSERT_EQ(eventsOf<ChatSectionProvidingEvent::ItemsChanged>().size(), 1u);
  // The event carries the list as it stands after the removal.
  EXPECT_EQ(recordIDs(eventsOf<ChatSectionProvidingEvent::ItemsChanged>()[0].items), (std::vector<std::string>{"b"}));
  ASSERT_EQ(eventsOf<ChatSectionProvidingEvent::BarItemsChanged>().size(), 1u);
  EXPECT_TRUE(service->barItems().empty());
}

TEST_F(ChatSectionServiceTest, FlagsAndContextSendOnlyOnAChange) {
  // Each setter gets the value the service already has, so nothing may be sent.
  service->setVisible(true);
  service->setContextActive(false);
  service->setHeaderVisible(true);
  service->setActiveContext(ChatContext::defaultContext());
  EXPECT_TRUE(events.empty());

  service->setVisible(false);
  service->setContextActive(true);
  service->setHeaderVisible(false);
  ASSERT_EQ(eventsOf<ChatSectionProvidingEvent::VisibilityChanged>().size(), 1u);
  EXPECT_FALSE(eventsOf<ChatSectionProvidingEvent::VisibilityChanged>()[0].isVisible);
  ASSERT_EQ(eventsOf<ChatSectionProvidingEvent::ContextActiveChanged>().size(), 1u);
  ASSERT_EQ(eventsOf<ChatSectionProvidingEvent::HeaderVisibilityChanged>().size(), 1u);

  service->setActiveContext(std::nullopt);
  // The second nullopt equals the current value and sends nothing, which is why two events are
  // expected from three calls.
  service->setActiveContext(std::nullopt);
  auto other = ChatContext::defaultContext();
  // Differs from the default context in the subtitle alone, the id being the same, so a check by
  // id would not tell the two apart.
  other.subtitle = "differs in one field";
  service->setActiveContext(other);
  const auto contexts = eventsOf<ChatSectionProvidingEvent::ActiveContextChanged>();
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_EQ(contexts[0].context, std::nullopt);
  EXPECT_EQ(contexts[1].context, other);
}

TEST_F(ChatSectionServiceTest, ABurstOfRefreshesIsOneEventAfterTheMainActorYields) {
  service->registerItems({registered("a", 1)});
  events.clear();
  objectChanges = 0;

  service->refreshItems();
  service->refreshItems();
  service->refreshItems();
  // refreshItems only schedules its work. Nothing is published until the main actor runs its queue
  // on the next line, and by then the three calls have become one.
  EXPECT_TRUE(events.empty());
  main.runUntilIdle();
  ASSERT_EQ(eventsOf<ChatSectionProvidingEvent::ItemsChanged>().size(), 1u);
  EXPECT_EQ(recordIDs(eventsOf<ChatSectionProvidingEvent::ItemsChanged>()[0].items), (std::vector<std::string>{"a"}));
  EXPECT_EQ(objectChanges, 1);

  // A refresh after the burst must publish again. It would be lost if the service went on treating
  // the first one as pending. The total is two because events was not cleared in between.
  service->refreshItems();
  main.runUntilIdle();
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(ChatSectionServiceTest, APendingRefreshOfAReleasedServiceEndsQuietly) {
  service->refreshItems();
  // Releases the service while its refresh is still queued. The observer's handle is still held,
  // so a task that kept the service alive would publish and leave an event here.
  service.reset();
  main.runUntilIdle();
  EXPECT_TRUE(events.empty());
}

TEST_F(ChatSectionServiceTest, TheHeaderFollowsTheBoundManagersSelection) {
  auto manager = std::make_shared<DefaultConversationManager>();
  // A new manager has nothing selected, so binding hides the header at once. This shows that bind
  // applies the current selection and does not wait for the next change.
  service->bind(*manager);
  EXPECT_FALSE(service->isHeaderVisible());
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::HeaderVisibilityChanged>().size(), 1u);

  manager->selectConversation(UUID::random());
  EXPECT_TRUE(service->isHeaderVisible());
  // Moving from one conversation to another keeps the header shown, so the count stays at two: one
  // for hiding and one for showing.
  manager->selectConversation(UUID::random());
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::HeaderVisibilityChanged>().size(), 2u);
  manager->deselectConversation();
  EXPECT_FALSE(service->isHeaderVisible());
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::HeaderVisibilityChanged>().size(), 3u);

  // Binding again ends the first observation: only the second manager counts from now on.
  auto replacement = std::make_shared<DefaultConversationManager>();
  // Selected before binding, so the header can appear only if bind reads the state it finds.
  replacement->selectConversation(UUID::random());
  service->bind(*replacement);
  EXPECT_TRUE(service->isHeaderVisible());
  manager->selectConversation(UUID::random());
  // Ends the old manager on a deselection, which would hide the header if the service still
  // listened to it.
  manager->deselectConversation();
  EXPECT_TRUE(service->isHeaderVisible());
  replacement->deselectConversation();
  EXPECT_FALSE(service->isHeaderVisible());

  // The service is not kept alive by the manager it observes.
  std::weak_ptr<DefaultChatSectionProviding> weakService = service;
  service.reset();
  EXPECT_TRUE(weakService.expired());
  // The manager still changes after the service is gone; its selection must not reach the
  // destroyed object.
  replacement->selectConversation(UUID::random());
}

TEST_F(ChatSectionServiceTest, WidthOwnersRestoreClampAndRememberTheirIdealWidth) {
  auto store = std::make_shared<kivo::test::MemoryLengthStore>();
  // A remembered width above the maximum of 400 used below, so restoring it has to clamp.
  store->values["owner"] = 500;
  const ChatSectionWidth bounded(280, 320, 400);

  // An empty owner id is ignored: neither the width nor the events change.
  service->activateWidthOwner("", store, bounded);
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth::defaultWidth());
  EXPECT_TRUE(events.empty());

  // The stored 500 becomes the ideal width, cut to 400. "fresh" has nothing stored, so the ideal
  // of the given record, 320, applies.
  service->activateWidthOwner("owner", store, bounded);
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth(280, 400, 400));
  service->activateWidthOwner("fresh", store, bounded);
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth(280, 320, 400));
  // Activating an owner only reads the store. The clamped 400 is not written back over the
  // remembered 500.
  EXPECT_TRUE(store->writes.empty());
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::WidthChanged>().size(), 2u);

  service->deactivateWidthOwner("owner");  // not the active one
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth(280, 320, 400));
  // Ending the active owner restores the default width, the third width event after the two
  // activations.
  service->deactivateWidthOwner("fresh");
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth::defaultWidth());
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::WidthChanged>().size(), 3u);

  service->resizeChatSection(500);  // no owner
  EXPECT_TRUE(store->writes.empty());
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth::defaultWidth());

  service->activateWidthOwner("fresh", store, ChatSectionWidth::defaultWidth());
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::WidthChanged>().size(), 3u);  // already the default
  // The request of 10 is raised to the minimum before it is stored, so the store receives 280
  // under the owner's id.
  service->resizeChatSection(10);
  ASSERT_EQ(store->writes.size(), 1u);
  EXPECT_EQ(store->writes[0], std::make_pair(280.0, std::string("fresh")));
  EXPECT_EQ(service->chatSectionWidth(), ChatSectionWidth(280, 280, unbounded));
  service->resizeChatSection(10);  // remembered again, the width does not change
  EXPECT_EQ(store->writes.size(), 2u);
  // Four in total: two activations, one deactivation and the first resize. The second resize wrote
  // to the store but left the width at 280, so it sent nothing.
  EXPECT_EQ(eventsOf<ChatSectionProvidingEvent::WidthChanged>().size(), 4u);
}

TEST_F(ChatSectionServiceTest, AnOwnerWithoutAStoreUsesTheServicesDefaultStore) {
  auto store = std::make_shared<kivo::test::MemoryLengthStore>();
  store->values["owner"] = 360;
  // This service gets its store in the constructor, and the overload without a store argument
  // falls back on it for both reading and writing.
  auto withStore = std::make_shared<DefaultChatSectionProviding>(store);
  withStore->activateWidthOwner("owner", ChatSectionWidth::defaultWidth());
  // The remembered 360 replaces the ideal 320 of the default width; the minimum and the open
  // maximum come from the record passed in.
  EXPECT_EQ(withStore->chatSectionWidth(), ChatSectionWidth(280, 360, unbounded));
  withStore->resizeChatSection(300);
  EXPECT_EQ(store->values["owner"], 300);
}

TEST_F(ChatSectionServiceTest, ObserversEndWithTheirHandles) {
  std::vector<std::string> calls;
  auto second = service->observe([&](const ChatSectionProvidingEvent&) { calls.push_back("second"); });
  std::shared_ptr<ChatSectionProvidingObserverHandle> late;
  // Adds an observer from inside a delivery, and only once, since late is set from then on. The
  // service must cope with its list of observers growing while it is sending.
  auto adding = service->observe([&](const ChatSectionProvidingEvent&) {
    if (!late) late = service->observe([&](const ChatSectionProvidingEvent&) { calls.push_back("late"); });
  });

  service->setVisible(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));  // the observer added meanwhile waits

  // The two ways to end an observer: dropping its handle and cancelling it. A second cancel does
  // nothing.
  second.reset();
  handle->cancel();
  handle->cancel();
  service->setVisible(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "late"}));
  // The fixture's own observer heard the first change and, once cancelled, not the second.
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(ChatSectionServiceTest, TheChatViewReadsTheServiceAtEachEvaluation) {
  const auto made = service->makeChatSectionView();
  // Recovers the concrete view from the type-erased one, because the test needs to reach its
  // provider.
  auto view = made.as<ChatSectionHostView>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->provider, service);
  EXPECT_TRUE(view->provider->hostLayout().stack.empty());
  service->registerItems({registered("a", 1)});
  // The view object is the same as before the registration; it holds the service and not a copied
  // layout, so each hostLayout call reflects the current items. The context is not active here,
  // which hides bars but not the stack.
  ASSERT_EQ(view->provider->hostLayout().stack.size(), 1u);
  EXPECT_EQ(view->provider->hostLayout().stack[0].item.id, "a");
}

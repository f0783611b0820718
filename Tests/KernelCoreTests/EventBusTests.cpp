#include <gtest/gtest.h>

#include <thread>

#include "KernelCore/KernelCoreEventBus.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::kernel_core {
namespace {

using platform::notifications::Notification;
using platform::notifications::NotificationCenter;
using platform::notifications::UserInfo;

struct OpenedEvent : KernelEvent {
  explicit OpenedEvent(std::string path) : path(std::move(path)) {}
  std::string path;
};
struct ClosedEvent : KernelEvent {};
struct SpecialOpenedEvent : OpenedEvent {
  using OpenedEvent::OpenedEvent;
};

class EventBusTest : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& notification : notifications) result.push_back(notification.name);
    return result;
  }

  platform::async::ScopedMainActor main;
  NotificationCenter center;
  std::vector<Notification> notifications;
  platform::notifications::ObserverToken listener =
      center.addObserver(std::nullopt, [this](const Notification& n) { notifications.push_back(n); });
  std::vector<std::string> heard;
};

TEST_F(EventBusTest, PostReachesSubscribersOfExactlyTheEventTypeThenNotifies) {
  KernelCoreEventBus bus(center);
  auto first = bus.subscribe<OpenedEvent>([&](const OpenedEvent& e) {
    EXPECT_TRUE(notifications.empty());  // typed delivery comes first
    heard.push_back("first " + e.path);
  });
  auto second = bus.subscribe<OpenedEvent>([&](const OpenedEvent& e) { heard.push_back("second " + e.path); });
  auto closed = bus.subscribe<ClosedEvent>([&](const ClosedEvent&) { heard.push_back("closed"); });
  EXPECT_EQ(bus.subscriberCount(), 3u);

  bus.post(OpenedEvent("/a"), "kivo.opened", UserInfo{{"path", std::string("/a")}});
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"first /a", "second /a"}));
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].name, "kivo.opened");
  EXPECT_EQ(notifications[0].object, nullptr);
  ASSERT_NE(notifications[0].userInfoValue<std::string>("path"), nullptr);
  EXPECT_EQ(*notifications[0].userInfoValue<std::string>("path"), "/a");

  // A derived event type is a type of its own.
  heard.clear();
  bus.post(SpecialOpenedEvent("/b"), "kivo.special");
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(notifications[1].userInfo.has_value());
}

TEST_F(EventBusTest, DeliveryUsesTheHandlersRegisteredWhenItBegan) {
  KernelCoreEventBus bus(center);
  std::shared_ptr<KernelEventSubscription> a, b, added;
  // Whichever handler runs first cancels the other and subscribes a third.
  auto handler = [&](const char* self, std::shared_ptr<KernelEventSubscription>& other) {
    return [&, self](const ClosedEvent&) {
      heard.push_back(self);
      other->cancel();
      if (!added) added = bus.subscribe<ClosedEvent>([&](const ClosedEvent&) { heard.push_back("added"); });
    };
  };
  a = bus.subscribe<ClosedEvent>(handler("a", b));
  b = bus.subscribe<ClosedEvent>(handler("b", a));
  bus.post(ClosedEvent(), "kivo.closed");
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "added"), 0);
  heard.clear();
  bus.post(ClosedEvent(), "kivo.closed");
  EXPECT_EQ(heard, std::vector<std::string>{"added"});
}

TEST_F(EventBusTest, CancelEndsASubscriptionOnceAndReleaseDoesNot) {
  KernelCoreEventBus bus(center);
  auto subscription = bus.subscribe<ClosedEvent>([&](const ClosedEvent&) { heard.push_back("cancelled one"); });
  bus.subscribe<ClosedEvent>([&](const ClosedEvent&) { heard.push_back("released one"); });  // handle dropped
  subscription->cancel();
  EXPECT_TRUE(subscription->isCancelled());
  subscription->cancel();
  EXPECT_EQ(bus.subscriberCount(), 1u);
  bus.post(ClosedEvent(), "kivo.closed");
  EXPECT_EQ(heard, std::vector<std::string>{"released one"});
  EXPECT_EQ(names(), std::vector<std::string>{"kivo.closed"});
}

TEST_F(EventBusTest, BridgeTurnsNotificationsIntoTypedEventsWithoutReposting) {
  KernelCoreEventBus bus(center);
  bus.subscribe<OpenedEvent>([&](const OpenedEvent& e) { heard.push_back("opened " + e.path); });
  bus.subscribe<ClosedEvent>([&](const ClosedEvent&) { heard.push_back("closed"); });
  auto bridge = bus.observe("kivo.opened", [](const Notification& n) -> std::unique_ptr<KernelEvent> {
    const auto* path = n.userInfoValue<std::string>("path");
    if (!path) return nullptr;
    return std::make_unique<OpenedEvent>(*path);
  });

  center.post("kivo.opened");  // the transform yields nothing
  center.post("kivo.opened", nullptr, UserInfo{{"path", std::string("/x")}});
  center.post("kivo.other", nullptr, UserInfo{{"path", std::string("/y")}});
  EXPECT_EQ(heard, std::vector<std::string>{"opened /x"});
  EXPECT_EQ(notifications.size(), 3u);

  // Posting under the bridged name reaches the typed subscribers twice.
  heard.clear();
  bus.post(OpenedEvent("/z"), "kivo.opened", UserInfo{{"path", std::string("/z")}});
  EXPECT_EQ(heard, (std::vector<std::string>{"opened /z", "opened /z"}));

  bridge->cancel();
  heard.clear();
  center.post("kivo.opened", nullptr, UserInfo{{"path", std::string("/x")}});
  EXPECT_TRUE(heard.empty());
}

TEST_F(EventBusTest, BridgedNotificationsFromOtherThreadsArriveOnTheMainActor) {
  KernelCoreEventBus bus(center);
  bool onMain = false;
  bus.subscribe<ClosedEvent>([&](const ClosedEvent&) { onMain = platform::async::MainActor::isCurrent(); });
  bus.observe("kivo.closed", [](const Notification&) { return std::make_unique<ClosedEvent>(); });
  std::thread([&] { center.post("kivo.closed"); }).join();
  EXPECT_FALSE(onMain);
  main.runUntilIdle();
  EXPECT_TRUE(onMain);
}

TEST_F(EventBusTest, NeitherBusNorSubscriptionKeepsTheOtherAlive) {
  int transformed = 0;
  std::shared_ptr<KernelEventSubscription> typed, bridge;
  {
    KernelCoreEventBus bus(center);
    typed = bus.subscribe<ClosedEvent>([](const ClosedEvent&) {});
    bridge = bus.observe("kivo.closed", [&](const Notification&) {
      ++transformed;
      return std::make_unique<ClosedEvent>();
    });
  }
  // The bridge's observer outlives the bus: its transform still runs, its result is dropped.
  center.post("kivo.closed");
  EXPECT_EQ(transformed, 1);
  typed->cancel();
  bridge->cancel();  // the bus is gone: only marks the subscription
  EXPECT_TRUE(bridge->isCancelled());
  center.post("kivo.closed");
  EXPECT_EQ(transformed, 2);
}

}  // namespace
}  // namespace kivo::kernel_core

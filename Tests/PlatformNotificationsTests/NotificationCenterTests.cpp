#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Notifications/NotificationCenter.hpp"

namespace {

using namespace kivo::platform::notifications;

// Observers that write "<label>:<notification name>" into one journal.
class NotificationCenterTest : public ::testing::Test {
 protected:
  ObserverToken observe(std::string label, std::optional<std::string> name, const void* object = nullptr) {
    return center.addObserver(std::move(name), object, [this, label](const Notification& notification) {
      journal.push_back(label + ":" + notification.name);
    });
  }

  NotificationCenter center;
  std::vector<std::string> journal;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
  int sender = 0, otherSender = 0;
  auto everyName = observe("all", std::nullopt);
  auto x = observe("x", "x");
  auto fromSender = observe("x-from-sender", "x", &sender);
  auto y = observe("y", "y");
  auto anyFromSender = observe("all-from-sender", std::nullopt, &sender);

  center.post("x");
  center.post("x", &sender);
  center.post("x", &otherSender);
  center.post("y");
  center.post("z", &sender);
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "all:x", "x:x",                                          // no sender
                         "all:x", "x:x", "x-from-sender:x", "all-from-sender:x",  // from sender
                         "all:x", "x:x",                                          // another sender
                         "all:y", "y:y",                                          //
                         "all:z", "all-from-sender:z",                            //
                     }));
}

TEST_F(NotificationCenterTest, ObserversSeeNameSenderAndUserInfoAsPosted) {
  std::vector<Notification> received;
  auto token = center.addObserver(std::nullopt, [&](const Notification& n) { received.push_back(n); });
  int sender = 0;
  center.post("none");
  center.post("empty", nullptr, UserInfo{});
  center.post("values", &sender, UserInfo{{"projectPath", std::string("/p")}, {"count", 3}});
  ASSERT_EQ(received.size(), 3u);
  EXPECT_FALSE(received[0].userInfo.has_value());
  EXPECT_EQ(received[0].object, nullptr);
  ASSERT_TRUE(received[1].userInfo.has_value());
  EXPECT_TRUE(received[1].userInfo->empty());
  EXPECT_EQ(received[2].object, &sender);
  ASSERT_NE(received[2].userInfoValue<std::string>("projectPath"), nullptr);
  EXPECT_EQ(*received[2].userInfoValue<std::string>("projectPath"), "/p");
  EXPECT_EQ(received[2].userInfoValue<std::string>("count"), nullptr);  // not a string
  EXPECT_EQ(received[2].userInfoValue<std::string>("missing"), nullptr);
  EXPECT_EQ(received[0].userInfoValue<std::string>("projectPath"), nullptr);
}

TEST_F(NotificationCenterTest, ADeliveryReachesTheObserversRegisteredWhenItBegan) {
  ObserverToken second, added;
  auto first = center.addObserver("n", [&](const Notification& notification) {
    journal.push_back("first:" + notification.name);
    if (!added.isActive()) {
      second.cancel();
      added = observe("added", "n");
      center.post("nested");  // posting from a callback does not deadlock
    }
  });
  second = observe("second", "n");
  auto nested = observe("nested", "nested");

  center.post("n");
  EXPECT_EQ(journal, (std::vector<std::string>{"first:n", "nested:nested", "second:n"}));
  journal.clear();
  center.post("n");
  EXPECT_EQ(journal, (std::vector<std::string>{"first:n", "added:n"}));
}

TEST_F(NotificationCenterTest, TokensRemoveTheirObserverOnceWhenCancelledOrDestroyed) {
  auto kept = observe("kept", "n");
  {
    auto scoped = observe("scoped", "n");
    center.post("n");
  }
  auto cancelled = observe("cancelled", "n");
  cancelled.cancel();
  cancelled.cancel();
  EXPECT_FALSE(cancelled.isActive());
  auto replaced = observe("replaced", "n");
  replaced = observe("replacement", "n");  // assigning over a token removes its observer
  ObserverToken moved = std::move(kept);
  EXPECT_FALSE(kept.isActive());
  center.post("n");
  EXPECT_EQ(journal, (std::vector<std::string>{"kept:n", "scoped:n", "kept:n", "replacement:n"}));

  ObserverToken self;
  int selfCalls = 0;
  self = center.addObserver("self", [&](const Notification&) {
    ++selfCalls;
    self.cancel();
  });
  center.post("self");
  center.post("self");
  EXPECT_EQ(selfCalls, 1);
}

TEST(NotificationCenter, TokensMayOutliveTheirCentreAndCentresAreSeparate) {
  ObserverToken outliving;
  int privateCalls = 0, defaultCalls = 0;
  {
    NotificationCenter local;
    outliving = local.addObserver("n", [&](const Notification&) { ++privateCalls; });
    auto onDefault = NotificationCenter::defaultCenter().addObserver("n", [&](const Notification&) { ++defaultCalls; });
    NotificationCenter::defaultCenter().post("n");
    local.post("n");
    local.post("n");
  }
  outliving.cancel();
  EXPECT_FALSE(outliving.isActive());
  EXPECT_EQ(privateCalls, 2);
  EXPECT_EQ(defaultCalls, 1);
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenter, ObserversComeAndGoWhileAnotherThreadPosts) {
  NotificationCenter center;
  constexpr int posts = 2000;
  std::vector<int> seen;  // only the posting thread writes it
  auto steady = center.addObserver("tick", [&](const Notification& n) { seen.push_back(*n.userInfoValue<int>("i")); });
  std::atomic<int> churnCalls{0};
  std::atomic<bool> done{false};

  std::thread poster([&] {
    for (int i = 0; i < posts; ++i) center.post("tick", nullptr, UserInfo{{"i", i}});
    done = true;
  });
  std::vector<ObserverToken> churn;
  while (!done) {
    churn.push_back(center.addObserver("tick", [&](const Notification&) { ++churnCalls; }));
    churn.push_back(center.addObserver(std::nullopt, [&](const Notification&) { ++churnCalls; }));
    if (churn.size() > 8) churn.erase(churn.begin(), churn.begin() + 4);
  }
  poster.join();
  churn.clear();

  ASSERT_EQ(seen.size(), static_cast<size_t>(posts));
  for (int i = 0; i < posts; ++i) ASSERT_EQ(seen[i], i);
  int before = churnCalls;
  center.post("tick", nullptr, UserInfo{{"i", posts}});
  EXPECT_EQ(churnCalls, before);
}

}  // namespace

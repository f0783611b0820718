// The activity bar: display order, the active-entry rule with its callbacks and events, the list
// operations every bar shares, and observers kept until cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ProviderActivityBar/ActivityBarView.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"

using namespace kivo::provider_activity_bar;

namespace {

struct ActivityBarTest : ::testing::Test {
  std::shared_ptr<DefaultActivityBarProviding> bar = std::make_shared<DefaultActivityBarProviding>();
  // Activation callbacks and events in the order they happened: "+a", "-a", "active:a", "items".
  std::vector<std::string> log;
  std::shared_ptr<ActivityBarObserverHandle> handle;

  void SetUp() override {
    handle = bar->observe([this](const ActivityBarEvent& event) {
      if (event.kind == ActivityBarEvent::Kind::itemsChanged)
        log.push_back("items");
      else
        log.push_back("active:" + event.activeItemID.value_or("-"));
    });
  }

  ActivityBarItem item(std::string id, std::int64_t order, std::string title = {}) {
    ActivityBarItem entry{id, std::move(title), "circle", order, std::nullopt, false, false, {}};
    entry.onActivationChanged = [this, id](ActivityBarItem::ActivationState state) {
      // Callbacks already see the new active id.
      log.push_back((state == ActivityBarItem::ActivationState::activated ? "+" : "-") + id + "@" +
                    bar->activeItemID().value_or("-"));
    };
    return entry;
  }

  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const auto& entry : bar->items()) result.push_back(entry.id);
    return result;
  }
};

}  // namespace

TEST_F(ActivityBarTest, ANewBarIsEmptyAndHidden) {
  EXPECT_TRUE(bar->items().empty());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(bar->activeItemID(), std::nullopt);
}

TEST_F(ActivityBarTest, SetItemsSortsStablyAndActivatesTheFirstBeforeAnnouncingTheList) {
  bar->setItems({item("b", 20), item("a", 10), item("c", 20)});
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(log, (std::vector<std::string>{"+a@a", "active:a", "items"}));
  EXPECT_TRUE(bar->isVisible());

  bar->setItems({item("a", 10)});
  EXPECT_FALSE(bar->isVisible()) << "a single entry is active but not shown";
  EXPECT_EQ(bar->activeItemID(), "a");
}

TEST_F(ActivityBarTest, RegisterKeepsPresentEntriesAndTheFirstOfABatch) {
  bar->registerItems({item("a", 1, "first"), item("b", 1), item("a", 0, "same batch")});
  bar->registerItems({item("c", 1), item("a", 5, "later")});
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(bar->items().front().title, "first");

  log.clear();
  bar->registerItems({});
  EXPECT_EQ(log, (std::vector<std::string>{"items"})) << "an empty batch still announces the list";
}

TEST_F(ActivityBarTest, ActivatingTellsTheOldEntryThenTheNewOneThenTheObservers) {
  bar->setItems({item("a", 1), item("b", 2)});
  log.clear();

  bar->activateItem("b");
  EXPECT_EQ(log, (std::vector<std::string>{"-a@b", "+b@b", "active:b"}));

  log.clear();
  bar->activateItem("b");
  bar->activateItem("unknown");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(bar->activeItemID(), "b");

  bar->activateItem(std::nullopt);
  EXPECT_EQ(log, (std::vector<std::string>{"-b@-", "active:-"}));
  log.clear();
  bar->unregisterItems({"nothing"});
  EXPECT_EQ(log, (std::vector<std::string>{"+a@a", "active:a", "items"})) << "the next list change activates again";
}

TEST_F(ActivityBarTest, RemovingTheActiveEntryDeactivatesItAsItWasAndActivatesTheFirstRemaining) {
  bar->setItems({item("a", 1), item("b", 2), item("c", 3)});
  bar->activateItem("b");
  log.clear();

  bar->unregisterItems({"b"});
  EXPECT_EQ(log, (std::vector<std::string>{"-b@a", "+a@a", "active:a", "items"}));

  log.clear();
  bar->unregisterItems({"a", "c"});
  EXPECT_EQ(log, (std::vector<std::string>{"-a@-", "active:-", "items"}));
}

TEST_F(ActivityBarTest, ObserversStayUntilCancelledAndADeliveryUsesTheHandlersItStartedWith) {
  std::vector<std::string> second;
  std::shared_ptr<ActivityBarObserverHandle> late;
  // Released at once, but kept: only cancel() ends it.
  (void)bar->observe([&](const ActivityBarEvent&) { second.push_back("released"); });
  auto self = std::make_shared<std::shared_ptr<ActivityBarObserverHandle>>();
  *self = bar->observe([&, self](const ActivityBarEvent&) {
    second.push_back("self");
    (*self)->cancel();
    if (!late) late = bar->observe([&](const ActivityBarEvent&) { second.push_back("late"); });
  });

  bar->setItems({});
  EXPECT_EQ(second, (std::vector<std::string>{"released", "self"}));
  second.clear();
  bar->setItems({});
  EXPECT_EQ(second, (std::vector<std::string>{"released", "late"}));

  // A handler cancelled by another one in the same delivery still hears that event (whichever ran
  // first), and none after it.
  second.clear();
  std::shared_ptr<ActivityBarObserverHandle> victim;
  auto killer = bar->observe([&](const ActivityBarEvent&) { victim->cancel(); });
  victim = bar->observe([&](const ActivityBarEvent&) { second.push_back("victim"); });
  bar->setItems({});
  EXPECT_EQ(std::count(second.begin(), second.end(), "victim"), 1);
  second.clear();
  bar->setItems({});
  EXPECT_EQ(std::count(second.begin(), second.end(), "victim"), 0);
  killer->cancel();

  handle->cancel();
  handle->cancel();
  log.clear();
  bar->setItems({});
  EXPECT_TRUE(log.empty());

  std::weak_ptr<DefaultActivityBarProviding> weak = bar;
  bar.reset();
  late->cancel();  // after the provider is gone: nothing happens
  EXPECT_TRUE(weak.expired());
}

TEST_F(ActivityBarTest, TheViewHoldsItsBar) {
  const auto made = bar->makeActivityBarView();
  auto view = made.as<ActivityBarView>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->provider.get(), bar.get());
}

// The bottom panel's tab registry: sort order, replacement by id, the choice of the active tab
// with the remembered id, what is saved, and observers that stay until cancelled.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProviderPanelBottom/PanelBottomProvider.hpp"

using namespace kivo::provider_panel_bottom;

namespace {

struct PanelBottomProviderTest : ::testing::Test {
  std::optional<std::string> remembered;
  int loads = 0;
  std::vector<std::optional<std::string>> saved;
  std::vector<std::string> log;  // "items", "active:<id or ->"
  std::shared_ptr<PanelBottomProvider> provider = std::make_shared<PanelBottomProvider>(
      [this] {
        ++loads;
        return remembered;
      },
      [this](const std::optional<std::string>& id) { saved.push_back(id); });
  std::shared_ptr<PanelBottomObserverHandle> handle = provider->observe([this](const PanelBottomEvent& event) {
    log.push_back(event.kind == PanelBottomEvent::Kind::itemsChanged ? "items"
                                                                      : "active:" + event.activeItemID.value_or("-"));
  });

  static PanelBottomItem tab(std::string id, int order, std::string owner = "plugin.a", std::string title = {}) {
    return {std::move(id), std::move(title), "terminal", order, std::move(owner), {}};
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const auto& item : provider->items()) result.push_back(item.id);
    return result;
  }
};

TEST_F(PanelBottomProviderTest, KeepsTabsByOrderThenIdAndReplacesById) {
  EXPECT_FALSE(provider->hasItems());
  provider->registerItems({tab("p", 300)});
  provider->registerItems({tab("r", 279)});
  EXPECT_EQ(ids(), (std::vector<std::string>{"r", "p"}));
  provider->registerItems({tab("q", 279)});
  EXPECT_EQ(ids(), (std::vector<std::string>{"q", "r", "p"}));

  // A replacement takes its new order; a repeated id in one call keeps the later record.
  log.clear();
  provider->registerItems({tab("q", 400, "plugin.a", "first"), tab("q", 400, "plugin.a", "second")});
  EXPECT_EQ(ids(), (std::vector<std::string>{"r", "p", "q"}));
  EXPECT_EQ(provider->items().back().title, "second");
  EXPECT_EQ(log, (std::vector<std::string>{"items"}));  // the active tab r stayed

  log.clear();
  provider->registerItems({tab("r", 279)});  // identical replacement still tells
  provider->registerItems({});
  EXPECT_EQ(log, (std::vector<std::string>{"items"}));
}

TEST_F(PanelBottomProviderTest, ChoosesTheRememberedTabOnlyWhenItIsThere) {
  struct Case {
    std::optional<std::string> remembered;
    std::string expected;
  };
  for (const Case& c : {Case{"b", "b"}, Case{"gone", "a"}, Case{std::nullopt, "a"}}) {
    SCOPED_TRACE(c.remembered.value_or("-"));
    remembered = c.remembered;
    loads = 0;
    log.clear();
    provider = std::make_shared<PanelBottomProvider>(
        [this] {
          ++loads;
          return remembered;
        },
        [this](const std::optional<std::string>& id) { saved.push_back(id); });
    handle = provider->observe([this](const PanelBottomEvent& event) {
      log.push_back(event.kind == PanelBottomEvent::Kind::itemsChanged ? "items"
                                                                        : "active:" + event.activeItemID.value_or("-"));
    });
    provider->registerItems({tab("a", 1), tab("b", 2)});
    EXPECT_EQ(provider->activeItemID(), c.expected);
    EXPECT_EQ(log, (std::vector<std::string>{"items", "active:" + c.expected}));
    provider->registerItems({tab("c", 0)});
    EXPECT_EQ(loads, 1);  // read once, and only when needed
  }
  EXPECT_TRUE(saved.empty());  // a chosen-by-rule tab is never saved
}

TEST_F(PanelBottomProviderTest, RemovingTheActiveOwnerFallsBackToTheRememberedThenTheFirstTab) {
  remembered = "b";
  provider->registerItems({tab("a", 1, "one"), tab("b", 2, "two"), tab("c", 3, "three")});
  provider->setActiveItemID("c");
  EXPECT_EQ(saved, (std::vector<std::optional<std::string>>{"c"}));

  log.clear();
  provider->unregisterItems("three");
  EXPECT_EQ(provider->activeItemID(), "b");  // the id read at the first registration
  provider->unregisterItems("two");
  EXPECT_EQ(provider->activeItemID(), "a");
  provider->unregisterItems("nobody");
  provider->unregisterItems("one");
  EXPECT_EQ(provider->activeItemID(), std::nullopt);
  EXPECT_FALSE(provider->hasItems());
  EXPECT_EQ(log, (std::vector<std::string>{"items", "active:b", "items", "active:a", "items", "active:-"}));
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(PanelBottomProviderTest, SetActiveSavesOnlyARealChange) {
  provider->registerItems({tab("a", 1), tab("b", 2)});
  log.clear();
  provider->setActiveItemID("a");           // already active
  provider->setActiveItemID(std::nullopt);  // cannot clear
  provider->setActiveItemID("missing");
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(saved.empty());
  provider->setActiveItemID("b");
  EXPECT_EQ(log, (std::vector<std::string>{"active:b"}));
  EXPECT_EQ(saved, (std::vector<std::optional<std::string>>{"b"}));
}

TEST_F(PanelBottomProviderTest, ObserversLastUntilCancelled) {
  int released = 0;
  (void)provider->observe([&](const PanelBottomEvent&) { ++released; });  // handle dropped at once
  provider->registerItems({tab("a", 1)});
  EXPECT_EQ(released, 2);  // itemsChanged and activeItemChanged
  handle->cancel();
  handle->cancel();
  log.clear();
  provider->registerItems({tab("b", 2)});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(released, 3);
}

}  // namespace

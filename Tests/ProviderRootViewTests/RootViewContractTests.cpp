// What the root view contract gives every conformer: region raw values, the composition with
// overlays, region setters over views and hidden regions, and a silent observe().
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ProviderRootView/RootViewProviding.hpp"
#include "RootViewTestSupport.hpp"

using namespace kivo::provider_root_view;
using kivo::test::namedView;
using kivo::test::viewName;
using kivo::test::wrapper;

// Matching is exact and case-sensitive, so "StatusBar" and the empty string give nullopt rather
// than a nearest region. The loop takes all eight regions to a string and back, so a new region
// needs its spelling in both directions and a new count here.
TEST(RootViewRegionTest, RawValuesAreTheCaseNamesExactly) {
  EXPECT_EQ(rootViewRegionFromString("statusBar"), RootViewRegion::statusBar);
  EXPECT_EQ(rootViewRegionFromString("StatusBar"), std::nullopt);
  EXPECT_EQ(rootViewRegionFromString(""), std::nullopt);
  ASSERT_EQ(allRootViewRegions().size(), 8u);
  for (auto region : allRootViewRegions()) EXPECT_EQ(rootViewRegionFromString(toString(region)), region);
}

namespace {

// Keeps views and hidden regions only; everything else comes from the contract.
struct RegionsOnly final : RootViewProviding {
  AnyView view(RootViewRegion region) const override {
    auto found = views.find(region);
    return found == views.end() ? nullptr : found->second;
  }
  // A null view is stored like any other, and view() then returns null just as it does for a
  // region that was never set.
  void setView(AnyView view, RootViewRegion region) override { views[region] = std::move(view); }
  bool isRegionHidden(RootViewRegion region) const override { return hidden.contains(region); }
  void setRegionHidden(bool isHidden, RootViewRegion region) override {
    if (isHidden)
      hidden.insert(region);
    else
      hidden.erase(region);
  }
  std::vector<RootOverlayItem> overlays() const override { return overlayList; }

  std::map<RootViewRegion, AnyView> views;
  std::set<RootViewRegion> hidden;
  std::vector<RootOverlayItem> overlayList;
};

// Overrides nothing but the overlays, so its content view is whatever the contract supplies, which
// the composition hands to the wrapper as the empty view.
struct Nothing final : RootViewProviding {
  std::vector<RootOverlayItem> overlays() const override { return {wrapper("o", 0)}; }
};

}  // namespace

TEST(RootViewContractTest, TheCompositionWrapsByOrderStablyWithTheFirstInnermost) {
  RegionsOnly provider;
  provider.setContentView(namedView("content"));
  provider.overlayList = {wrapper("first", 2), wrapper("second", 1), wrapper("third", 1)};
  // Orders 2, 1, 1 sort to second, third, first. The tie at 1 keeps list order, so second wraps
  // the content, third wraps that, and first ends up outermost.
  EXPECT_EQ(viewName(provider.makeComposedContentView()), "first(third(second(content)))");
  provider.hideContentView();
  EXPECT_EQ(viewName(provider.makeComposedContentView()), "first(third(second(content)))")
      << "hiding is the host's business";

  Nothing nothing;
  EXPECT_EQ(viewName(nothing.makeComposedContentView()), "o(empty)");
}

TEST(RootViewContractTest, RegionSettersAndContentFlagsFallBackToViewsAndHiddenRegions) {
  RegionsOnly provider;
  provider.setToolbarView(namedView("bar"));
  provider.setStatusBarView(namedView("status"));
  EXPECT_EQ(viewName(provider.toolbarView()), "bar");
  EXPECT_EQ(viewName(provider.view(RootViewRegion::statusBar)), "status");

  provider.setContentViewHidden(true);
  EXPECT_TRUE(provider.isContentHidden());
  // The setter went through setRegionHidden, which isContentHidden() reads back.
  // isContentViewHidden() is a separate defaulted member that this provider doesn't override, so
  // it does not follow.
  EXPECT_FALSE(provider.isContentViewHidden()) << "the flag itself stays false without an implementation";
  provider.setContentFooterViewHidden(true);
  EXPECT_TRUE(provider.isContentFooterHidden());

  EXPECT_TRUE(provider.isRailViewVisible());
  EXPECT_EQ(provider.railWidth(), kivo::provider_rail_view::RailViewWidth::defaultWidth());
  EXPECT_EQ(provider.contentFooterHeight(), ContentFooterHeight::defaultHeight());
  EXPECT_EQ(provider.trailingPane(), nullptr);

  bool called = false;
  // The defaulted observe() must still return a usable handle, because callers cancel it without a
  // null check. The callback is never run, even by the setContentView below.
  auto handle = provider.observe([&](const RootViewEvent&) { called = true; });
  provider.setContentView(namedView("other"));
  handle->cancel();
  EXPECT_FALSE(called);
}

TEST(RootViewPaneTest, VisibilityAnnouncesOnceAfterTheStoreThenCallsTheHook) {
  struct Pane final : RootViewPane {
    using RootViewPane::RootViewPane;
    void visibilityDidChange(bool visible) override {
      // The sign records what isVisible() returns inside the hook: "off-" and "on+" show the new
      // value already stored, while "off+" would mean the hook ran too early.
      hook.push_back(std::string(visible ? "on" : "off") + (isVisible() ? "+" : "-"));
    }
    std::vector<std::string> hook;
  };
  Pane pane("chat", true, namedView("column"), 300, 400, 500);
  int announcements = 0;
  bool visibleAtAnnouncement = false;
  auto handle = pane.observeWillChange([&] {
    ++announcements;
    visibleAtAnnouncement = pane.isVisible();
  });
  EXPECT_TRUE(pane.isVisible());

  // The pane starts visible, so setting true again changes nothing and must stay silent.
  pane.setVisible(true);
  EXPECT_EQ(announcements, 0);
  pane.setVisible(false);
  pane.setVisible(true);
  EXPECT_EQ(announcements, 2);
  // Holds the value seen by the last announcement, the one for setVisible(true). Announcing before
  // the store would have left it false.
  EXPECT_TRUE(visibleAtAnnouncement);
  EXPECT_EQ(pane.hook, (std::vector<std::string>{"off-", "on+"}));

  pane.setWidths(400, 300, 200);
  // Each of the three widths announces separately, taking the count from 2 to 5.
  EXPECT_EQ(announcements, 5);
  EXPECT_EQ(pane.minWidth(), 400);
  EXPECT_EQ(pane.idealWidth(), 300);
  EXPECT_EQ(pane.maxWidth(), 200) << "widths are kept as given";
  pane.resize(10);
  // The pane's resize(10) neither changes the ideal width nor announces.
  EXPECT_EQ(pane.idealWidth(), 300);
  EXPECT_EQ(announcements, 5);
}

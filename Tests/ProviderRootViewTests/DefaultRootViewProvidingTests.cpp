// The in-memory root layout: which operations send which event (and which send one when nothing
// changed), rail view presence, overlay order and composition, footer height bindings, the rail
// bindings, and observers that end with their handles.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProviderRailView/DefaultRailViewProviding.hpp"
#include "ProviderRootView/DefaultRootViewProviding.hpp"
#include "RootViewTestSupport.hpp"
#include "Support/MemoryLengthStore.hpp"

using namespace kivo::provider_root_view;
using kivo::provider_rail_view::DefaultRailViewProviding;
using kivo::provider_rail_view::RailTabItem;
using kivo::provider_rail_view::RailViewCategory;
using kivo::provider_rail_view::RailViewWidth;
using kivo::test::namedView;
using kivo::test::viewName;
using kivo::test::wrapper;
using Kind = RootViewEvent::Kind;
using kivo::test::inf;

namespace {

// Exercises the root layout by recording its events and comparing whole sequences, because its
// setters differ in whether an unchanged value is announced. Taking the events also clears them,
// so an expectation covers the calls since the last take. Footer heights run against a memory
// store bound under an owner name, with the clamped height going back to that store. The rail
// tests use a real rail service: its visibility and width flow into the layout, while a resize
// goes out through a callback and does not touch the layout's own width.
struct RootViewTest : ::testing::Test {
  std::shared_ptr<DefaultRootViewProviding> root = std::make_shared<DefaultRootViewProviding>();
  std::vector<RootViewEvent> events;
  std::shared_ptr<RootViewObserverHandle> handle =
      root->observe([this](const RootViewEvent& event) { events.push_back(event); });

  std::vector<RootViewEvent> take() { return std::exchange(events, {}); }
  static std::vector<std::string> overlayIDs(const RootViewProviding& provider) {
    std::vector<std::string> ids;
    for (const auto& overlay : provider.overlays()) ids.push_back(overlay.id);
    return ids;
  }
};

}  // namespace

TEST_F(RootViewTest, ANewProviderIsEmptyWithTheDefaultBounds) {
  for (auto region : allRootViewRegions()) {
    EXPECT_EQ(root->view(region), nullptr);
    EXPECT_FALSE(root->isRegionHidden(region));
  }
  EXPECT_TRUE(root->isRailViewVisible());
  EXPECT_EQ(root->railWidth(), RailViewWidth(180, 240, 400));
  EXPECT_FALSE(root->isContentHeaderViewHidden() || root->isContentViewHidden() || root->isContentFooterViewHidden());
  EXPECT_EQ(root->contentFooterHeight(), ContentFooterHeight(100, 280, inf));
  EXPECT_EQ(root->trailingPane(), nullptr);
  EXPECT_TRUE(root->overlays().empty());
}

TEST_F(RootViewTest, SettersSendTheirEventsAlsoWhenNothingChangedButFlagsOnlyOnAChange) {
  // The region is empty already, yet the event is still sent; an observer cannot take this event
  // as proof that the view differs.
  root->setView(nullptr, RootViewRegion::sidebar);
  // The toolbar has an event kind of its own, but the view is stored under the toolbar region, as
  // the lookup further down shows.
  root->setToolbarView(namedView("bar"));
  root->setRegionHidden(true, RootViewRegion::statusBar);
  root->setRegionHidden(true, RootViewRegion::statusBar);
  // This flag is false from the start, so the call is silent; the region flag above was sent twice
  // for the same value.
  root->setContentViewHidden(false);
  root->setContentViewHidden(true);
  root->setTrailingPane(nullptr);
  root->setContentFooterView(nullptr);
  EXPECT_EQ(take(), (std::vector<RootViewEvent>{
                        RootViewEvent::viewChanged(RootViewRegion::sidebar),
                        RootViewEvent::of(Kind::toolbarViewChanged),
                        RootViewEvent::regionVisibilityChanged(RootViewRegion::statusBar, true),
                        RootViewEvent::regionVisibilityChanged(RootViewRegion::statusBar, true),
                        RootViewEvent::withFlag(Kind::contentViewVisibilityChanged, true),
                        RootViewEvent::of(Kind::trailingPaneChanged),
                        RootViewEvent::of(Kind::contentFooterViewChanged),
                    }));
  EXPECT_EQ(viewName(root->view(RootViewRegion::toolbar)), "bar");
  EXPECT_FALSE(root->isContentHidden()) << "the content flag is not the content region";
}

TEST_F(RootViewTest, TheRailViewIsOnlyEverAddedOrRemoved) {
  root->setRailView(namedView("first"));
  // Ignored, since a rail view is already there. Replacing one takes a call with null first and
  // then the new view.
  root->setRailView(namedView("second"));
  EXPECT_EQ(viewName(root->railView()), "first");
  root->setRailView(nullptr);
  root->setRailView(nullptr);
  EXPECT_EQ(root->railView(), nullptr);
  // Four calls give two events, one for the first view added and one for its removal; the second
  // call of each pair changes nothing.
  EXPECT_EQ(take(), (std::vector<RootViewEvent>(2, RootViewEvent::of(Kind::railViewChanged))));
}

TEST_F(RootViewTest, ViewsAreToldBeforeAChangeAndObserversAfterIt) {
  std::vector<std::string> seen;
  // This callback gets no event, so it can only read the layout, which must still hold the old
  // view at that point. Both handles are kept in locals so the subscriptions last until the
  // change.
  auto willChange = root->observeWillChange([&] { seen.push_back("before:" + viewName(root->contentView())); });
  auto after = root->observe([&](const RootViewEvent&) { seen.push_back("after:" + viewName(root->contentView())); });
  root->setContentView(namedView("main"));
  EXPECT_EQ(seen, (std::vector<std::string>{"before:none", "after:main"}));
}

TEST_F(RootViewTest, OverlaysSortByOrderThenIDAndWrapTheContentInThatOrder) {
  // The -1 of c comes first, and the tie at 0 is settled by id, so a precedes b although it was
  // handed in later.
  root->registerOverlays({wrapper("b", 0), wrapper("a", 0), wrapper("c", -1)});
  EXPECT_EQ(overlayIDs(*root), (std::vector<std::string>{"c", "a", "b"}));
  // A known id replaces its earlier overlay instead of adding another; with order 5, a moves from
  // the middle to the end.
  root->registerOverlays({wrapper("a", 5)});
  EXPECT_EQ(overlayIDs(*root), (std::vector<std::string>{"c", "b", "a"}));
  root->setContentView(namedView("content"));
  // The first overlay in the list is applied first and so ends up innermost: c wraps the content,
  // b wraps that, and a is outermost.
  EXPECT_EQ(viewName(root->makeComposedContentView()), "a(b(c(content)))");

  take();
  // An empty registration, the removal of an unknown id and a real removal each send the event,
  // which accounts for the three expected below.
  root->registerOverlays({});
  root->removeOverlays(std::vector<std::string>{"missing"});
  root->removeOverlays(std::set<std::string>{"b"});
  EXPECT_EQ(take(), (std::vector<RootViewEvent>(3, RootViewEvent::of(Kind::overlaysChanged))));
  root->setContentView(nullptr);
  // Without content the overlays are still applied, around an empty view, so they do not vanish
  // with it.
  EXPECT_EQ(viewName(root->makeComposedContentView()), "a(c(empty))");
}

TEST_F(RootViewTest, AFooterBindingTakesTheStoredHeightWithinTheDefaultsBounds) {
  auto store = std::make_shared<kivo::test::MemoryLengthStore>();
  // Deliberately above the maximum of 400 used below, to show that a stored height is clamped when
  // it is bound.
  store->values["panel"] = 500;

  root->setContentFooterHeight(300);
  root->bindContentFooterHeight("", store, ContentFooterHeight(1, 2, 3));
  EXPECT_TRUE(take().empty()) << "no owner: no resize, and an empty owner binds nothing";

  root->bindContentFooterHeight("panel", store, ContentFooterHeight(100, 280, 400));
  EXPECT_EQ(root->contentFooterHeight(), ContentFooterHeight(100, 400, 400));
  EXPECT_EQ(take(), std::vector<RootViewEvent>{RootViewEvent::contentFooterHeightChanged(root->contentFooterHeight())});

  // The lower bound applies before saving, so the store receives 100 and not the requested 50.
  root->setContentFooterHeight(50);
  EXPECT_EQ(root->contentFooterHeight(), ContentFooterHeight(100, 100, 400));
  EXPECT_EQ(store->values["panel"], 100);
  root->setContentFooterHeight(100);
  EXPECT_EQ(store->values["panel"], 100) << "saved again";
  // Covers both resizes: the one to 50 changed the height from 400 to 100, and the one to 100
  // found it there already.
  EXPECT_EQ(take().size(), 1u) << "an unchanged height sends nothing";

  // The name does not match the bound owner, so the binding and its bounds stay.
  root->unbindContentFooterHeight("terminal");
  EXPECT_EQ(root->contentFooterHeight(), ContentFooterHeight(100, 100, 400));
  // The bounds return to the default along with the height, so the maximum goes from 400 back to
  // infinity.
  root->unbindContentFooterHeight("panel");
  EXPECT_EQ(root->contentFooterHeight(), ContentFooterHeight::defaultHeight());
  EXPECT_EQ(store->values["panel"], 100) << "the store keeps the owner's entry";
  EXPECT_EQ(take().size(), 1u);
}

TEST_F(RootViewTest, AFooterBindingWithoutAStoreResizesWithinTheCurrentBounds) {
  // A null store is allowed: the owner is bound and can resize, with nothing to load from or save
  // to.
  root->bindContentFooterHeight("terminal", nullptr, ContentFooterHeight::defaultHeight());
  EXPECT_TRUE(take().empty()) << "the same height as before";
  root->setContentFooterHeight(50);
  EXPECT_EQ(root->contentFooterHeight(), ContentFooterHeight(100, 100, inf));
  root->setContentFooterHeight(std::numeric_limits<double>::quiet_NaN());
  // The one event belongs to the resize to 50, which moved the height from 280 to 100.
  EXPECT_EQ(take().size(), 1u) << "not a number is the lower bound, already there";
}

TEST_F(RootViewTest, TheRailBindingsFollowTheRailService) {
  auto rail = std::make_shared<DefaultRailViewProviding>(std::set<RailViewCategory>{RailViewCategory::chat},
                                                         std::nullopt, nullptr);
  // The rail has no tabs yet, so binding turns the layout's initial true into false at once,
  // without waiting for a change in the rail.
  root->bindRailVisibility(rail);
  EXPECT_FALSE(root->isRailViewVisible());
  // Binding again brings the same false, so no second event follows.
  root->bindRailVisibility(rail);
  EXPECT_EQ(take(), std::vector<RootViewEvent>{RootViewEvent::withFlag(Kind::railViewVisibilityChanged, false)});

  // The tab makes the rail visible, and the layout follows through the binding without another
  // call on it.
  rail->setTabs({RailTabItem{"t", RailViewCategory::chat, "T", "x", 0, {}}});
  EXPECT_TRUE(root->isRailViewVisible());

  std::vector<double> requested;
  // The callback just records the request and does not pass it to the rail, which is why the
  // layout's width stays at the default after the resize.
  root->bindRailWidth(rail, [&](double width) { requested.push_back(width); });
  root->resizeRail(300);
  EXPECT_EQ(requested, std::vector<double>{300});
  EXPECT_EQ(root->railWidth(), RailViewWidth::defaultWidth()) << "the provider only forwards";
  take();
  // This owner has no store and the rail was made without a default one, so the width is exactly
  // the default passed in.
  rail->activateWidthOwner("owner", RailViewWidth(100, 200, 300));
  EXPECT_EQ(root->railWidth(), RailViewWidth(100, 200, 300));
  EXPECT_EQ(take(), std::vector<RootViewEvent>{RootViewEvent::railWidthChanged(RailViewWidth(100, 200, 300))});

  root->bindRailWidth(rail, nullptr);
  EXPECT_EQ(take().size(), 1u) << "binding sends the width at once, also an equal one";
  // With a null callback a resize has nowhere to go. There is no expectation after it: the call
  // just has to return normally.
  root->resizeRail(250);
}

TEST_F(RootViewTest, ObserversEndWithTheirHandlesAndACancelDuringADeliverySkips) {
  std::vector<std::string> calls;
  std::shared_ptr<RootViewObserverHandle> second;
  // Cancels an observer that is still due in the same delivery. The variable is declared above so
  // it can be captured, and it is assigned before any event is sent.
  auto first = root->observe([&](const RootViewEvent&) {
    calls.push_back("first");
    second->cancel();
  });
  second = root->observe([&](const RootViewEvent&) { calls.push_back("second"); });
  root->setStatusBarView(nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"first"});

  // Releasing the fixture's handle ends its subscription; the take that follows clears what was
  // recorded until then, so the last check sees new events alone.
  handle.reset();
  take();
  root->setStatusBarView(nullptr);
  EXPECT_TRUE(events.empty());
  // Already cancelled from within the delivery, so this checks that a repeated cancel does no
  // harm.
  second->cancel();
}

// The toolbar's window layer: the leading room for the window's own buttons against its state, the
// coalesced state updates, and the drag region's move and double click, over a recording window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderToolbar/DefaultToolbarProviding.hpp"
#include "ProviderToolbar/ToolbarWindow.hpp"

using namespace kivo::provider_toolbar;
using namespace kivo::ui_core;

namespace {

struct FakeWindow final : WindowChrome {
  bool fullScreen = false;
  bool leadingButtons = false;
  std::vector<bool> moves;  // each call's `began`
  std::vector<Size> moved;
  int maximiseToggles = 0;
  kivo::platform::observation::ObserverMap<> stateObservers;

  bool isFullScreen() const override { return fullScreen; }
  bool hasLeadingWindowButtons() const override { return leadingButtons; }
  void moveWithPointer(bool began, Size since) override {
    moves.push_back(began);
    moved.push_back(since);
  }
  void toggleMaximized() override { ++maximiseToggles; }
  std::shared_ptr<kivo::platform::observation::ObservationHandle> observeState(std::function<void()> onChange) override {
    return stateObservers.add(std::move(onChange));
  }
  void change(bool toFullScreen) {
    fullScreen = toFullScreen;
    stateObservers.notify();
  }
};

EnvironmentValues inWindow(const std::shared_ptr<FakeWindow>& window) {
  EnvironmentValues environment;
  environment.set<WindowChromeKey>(window);
  return environment;
}

struct ToolbarWindowTest : ::testing::Test {
  std::shared_ptr<DefaultToolbarProviding> toolbar = std::make_shared<DefaultToolbarProviding>(allToolbarItemCategorySet());
  void SetUp() override {
    ToolbarItem lead;
    lead.id = "lead";
    lead.placement = ToolbarPlacement::leading;
    lead.category = ToolbarItemCategory::chat;
    lead.makeView = [] { return Rectangle(blackColor).frame(30.0, 30.0).accessibilityIdentifier("lead"); };
    ToolbarItem button = lead;
    button.id = "button";
    button.placement = ToolbarPlacement::trailing;
    button.makeView = [] { return Button("Go", [] {}).accessibilityIdentifier("button"); };
    toolbar->setToolbarItems({lead, button});
  }
};

}  // namespace

TEST_F(ToolbarWindowTest, TheLeadingRoomIsKeptOnlyForAWindowWithItsOwnButtonsOutsideFullScreen) {
  const struct {
    const char* name;
    bool hasWindow;
    bool leadingButtons;
    bool fullScreen;
    double leadingX;
  } cases[] = {
      {"no window", false, false, false, 76 + 8},
      {"buttons there", true, true, false, 76 + 8},
      {"buttons there, full screen", true, true, true, 8},
      {"no buttons there", true, false, false, 8},
  };
  for (const auto& c : cases) {
    auto window = std::make_shared<FakeWindow>();
    window->leadingButtons = c.leadingButtons;
    window->fullScreen = c.fullScreen;
    kivo::ui_core::testing::GraphHarness bar(toolbar->makeToolbarView(), {800, 44}, c.hasWindow ? inWindow(window) : EnvironmentValues{});
    bar.refresh();
    EXPECT_EQ(bar.frame("lead").x, c.leadingX) << c.name;
  }
}

TEST_F(ToolbarWindowTest, FullScreenGivesUpTheRoomOnTheNextTurnAndLeavingItBringsItBack) {
  auto window = std::make_shared<FakeWindow>();
  window->leadingButtons = true;
  kivo::ui_core::testing::GraphHarness bar(toolbar->makeToolbarView(), {800, 44}, inWindow(window));
  bar.refresh();
  EXPECT_EQ(bar.frame("lead").x, 84);
  window->change(true);
  bar.graph.update();
  bar.graph.layout(bar.size);
  EXPECT_EQ(bar.frame("lead").x, 84) << "not before the main actor's next turn";
  bar.refresh();
  EXPECT_EQ(bar.frame("lead").x, 8);
  window->change(false);
  bar.refresh();
  EXPECT_EQ(bar.frame("lead").x, 84);
}

TEST(ToolbarWindowStateTest, ABurstOfChangesMakesOneUpdateAndLeavingTheWindowFallsBack) {
  kivo::platform::async::ScopedMainActor main;
  auto state = std::make_shared<ToolbarWindowState>();
  int published = 0;
  auto counting = state->observeWillChange([&] { ++published; });
  auto window = std::make_shared<FakeWindow>();
  state->attach(window);
  EXPECT_TRUE(state->hasLeadingWindowButtons()) << "not before the next turn";
  window->change(true);
  window->change(true);
  state->attach(window);
  EXPECT_TRUE(state->isRefreshScheduled());
  main.runUntilIdle();
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(state->isFullScreen());
  EXPECT_FALSE(state->hasLeadingWindowButtons());

  state->attach(nullptr);
  EXPECT_EQ(window->stateObservers.count(), 0u) << "the window's observation ends with it";
  main.runUntilIdle();
  EXPECT_FALSE(state->isFullScreen());
  EXPECT_EQ(state->leadingInset(76), 76);
  EXPECT_EQ(published, 2);
  window->change(false);
  main.runUntilIdle();
  EXPECT_EQ(published, 2);

  // A state that goes away stops following its window.
  state->attach(window);
  EXPECT_EQ(window->stateObservers.count(), 1u);
  state.reset();
  EXPECT_EQ(window->stateObservers.count(), 0u);
  main.runUntilIdle();
}

TEST_F(ToolbarWindowTest, ADragOnTheEmptyBarMovesTheWindowAndADoubleClickMaximisesIt) {
  auto window = std::make_shared<FakeWindow>();
  kivo::ui_core::testing::GraphHarness bar(toolbar->makeToolbarView(), {800, 44}, inWindow(window));
  bar.refresh();
  EXPECT_EQ(bar.frame("toolbar.windowDragRegion"), (Rect{0, 0, 800, 44})) << "the whole bar and no more";
  const Point empty{400, 22};
  bar.graph.pointerPressed(empty);
  bar.graph.pointerDragged({402, 22});  // under the threshold: still a click
  bar.graph.pointerDragged({420, 30});
  bar.graph.pointerDragged({440, 30});
  bar.graph.pointerReleased({440, 30});
  EXPECT_EQ(window->moves, (std::vector<bool>{true, false}));
  EXPECT_EQ(window->moved, (std::vector<Size>{{20, 8}, {40, 8}})) << "from where the press was";
  EXPECT_EQ(window->maximiseToggles, 0);

  // A window manager that took the move over kept the release: the next drag starts anew.
  bar.graph.pointerPressed({300, 20});
  bar.graph.pointerDragged({320, 20});
  bar.graph.pointerPressed({200, 20});
  bar.graph.pointerDragged({220, 20});
  EXPECT_EQ(window->moves, (std::vector<bool>{true, false, true, true}));
  bar.graph.pointerReleased({220, 20});

  bar.graph.pointerPressed(empty);
  bar.graph.pointerReleased(empty);
  EXPECT_EQ(window->maximiseToggles, 0) << "one click";
  bar.graph.pointerPressed(empty);
  bar.graph.pointerReleased(empty);
  EXPECT_EQ(window->maximiseToggles, 1);
  bar.graph.pointerPressed(empty);
  bar.graph.pointerReleased(empty);
  EXPECT_EQ(window->maximiseToggles, 1) << "a third click starts a new pair";

  // The items keep their own presses.
  window->moves.clear();
  const Point onButton = bar.center("button");
  bar.graph.pointerPressed(onButton);
  bar.graph.pointerDragged({onButton.x - 30, onButton.y});
  bar.graph.pointerReleased({onButton.x - 30, onButton.y});
  bar.click("button");
  bar.click("button");
  EXPECT_TRUE(window->moves.empty());
  EXPECT_EQ(window->maximiseToggles, 1);
}

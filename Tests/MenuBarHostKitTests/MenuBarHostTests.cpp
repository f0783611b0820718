// The status item's host over a recording status area: installing, the clicks, the sizing rules and
// the content height.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/Views.hpp"
#include "MenuBarHostKit/MenuBarHost.hpp"

namespace kivo::menu_bar_host {
namespace {

using ui_core::AnyView;
using ui_core::Size;

// What the platform was asked to do, shared by the area, its items and their popovers.
struct Record {
  // This flag and the next are set by tests to steer the fakes; the other members record what the
  // host did.
  bool itemsHaveButtons = true;
  bool noStatusArea = false;
  int itemsMade = 0, itemsRemoved = 0, popoversMade = 0, layouts = 0, shows = 0, closes = 0;
  std::optional<double> buttonHeight;
  std::optional<std::string> identifier, label;
  // Kept here rather than in the item, so a test can still click after the item or its host has
  // gone.
  std::function<void()> click;
  std::vector<Size> sizes;
  // One flag for all popovers on this record, which is enough because the tests show one at a
  // time.
  bool shown = false;
  bool activated = false;
};

// Holds no state of its own: show and close write to the shared record, so a test can read the
// outcome after the host has destroyed the popover.
struct FakePopover final : MenuBarPopoverWindow {
  explicit FakePopover(std::shared_ptr<Record> record) : record(std::move(record)) {}
  bool isShown() const override { return record->shown; }
  void show(bool activatesApplication) override {
    ++record->shows;
    record->shown = true;
    record->activated = activatesApplication;
  }
  void close() override {
    ++record->closes;
    record->shown = false;
  }
  void setContentSize(Size size) override { record->sizes.push_back(size); }
  void setNeedsLayout() override { ++record->layouts; }
  std::shared_ptr<Record> record;
};

struct FakeItem final : MenuBarStatusItem {
  explicit FakeItem(std::shared_ptr<Record> record) : record(std::move(record)) {}
  bool hasButton() const override { return record->itemsHaveButtons; }
  void setUpButton(AnyView, double height, const std::optional<std::string>& identifier,
                   const std::optional<std::string>& label, std::function<void()> onClick) override {
    // Stores what the host passed on and keeps the click handler, which stands in for the user
    // pressing the button. The view itself is ignored.
    record->buttonHeight = height;
    record->identifier = identifier;
    record->label = label;
    record->click = std::move(onClick);
  }
  std::unique_ptr<MenuBarPopoverWindow> makePopover(AnyView) override {
    ++record->popoversMade;
    return std::make_unique<FakePopover>(record);
  }
  void remove() override { ++record->itemsRemoved; }
  std::shared_ptr<Record> record;
};

struct FakeArea final : MenuBarStatusArea {
  std::unique_ptr<MenuBarStatusItem> makeItem() override {
    // A null item stands for a platform without a status area; it is not counted in itemsMade.
    if (record->noStatusArea) return nullptr;
    ++record->itemsMade;
    return std::make_unique<FakeItem>(record);
  }
  std::shared_ptr<Record> record = std::make_shared<Record>();
};

// Member order matters: the record reference needs the area, and the host is built from the area
// last and destroyed first.
struct MenuBarHostTest : ::testing::Test {
  std::shared_ptr<FakeArea> area = std::make_shared<FakeArea>();
  Record& record = *area->record;
  MenuBarHost host{area};
  int factoryRuns = 0;

  // Counts how often the host builds the popover's content. The lambda captures the fixture, which
  // outlives the host because the host is its member.
  ui_core::AnyViewFactory factory() {
    return [this] {
      ++factoryRuns;
      return AnyView(ui_core::EmptyView());
    };
  }
  void install(MenuBarPopoverSizing sizing, bool activates = false) {
    host.install(ui_core::EmptyView(), {.statusViewHeight = 20, .popoverSizing = sizing, .accessibilityIdentifier = "app.statusbar.button",
                                        .accessibilityLabel = "App", .activatesApplication = activates},
                 factory());
  }
};

TEST_F(MenuBarHostTest, ANewHostIsNotInstalledAndItsOperationsDoNothing) {
  EXPECT_FALSE(host.isInstalled());
  EXPECT_FALSE(host.isPopoverShown());
  host.togglePopover();
  host.closePopover();
  host.updateContentHeight(200);
  host.uninstall();
  EXPECT_EQ(record.itemsMade, 0);
  EXPECT_EQ(record.popoversMade, 0);
  // Before an installation the host reports a default configuration, whose status view height is
  // 22; the tests' own install() sets 20 so the two can be told apart.
  EXPECT_EQ(host.configuration(), MenuBarHostConfiguration{});
  EXPECT_EQ(host.configuration().statusViewHeight, 22);
}

TEST_F(MenuBarHostTest, AnItemWithoutAButtonGoesBackAndNoStatusAreaLeavesItUninstalled) {
  record.itemsHaveButtons = false;
  install(MenuBarPopoverSizing::fixedWidth(320, 480));
  EXPECT_FALSE(host.isInstalled());
  // The item had already been made when the missing button was noticed, so it has to be removed
  // again; the failed attempt must leave no configuration behind either.
  EXPECT_EQ(record.itemsRemoved, 1);
  EXPECT_FALSE(host.maximumPopoverHeight()) << "nothing stored";
  record.itemsHaveButtons = true;
  // Now the area returns no item at all, so the host has to cope with null before it can ask for a
  // button.
  record.noStatusArea = true;
  install(MenuBarPopoverSizing::fixedWidth(320, 480));
  EXPECT_FALSE(host.isInstalled());
}

TEST_F(MenuBarHostTest, TheButtonShowsTheConfigurationAndItsClicksOpenAndCloseOnePopover) {
  install(MenuBarPopoverSizing::fixedWidth(320, 480), true);
  ASSERT_TRUE(host.isInstalled());
  EXPECT_EQ(record.buttonHeight, 20);
  EXPECT_EQ(record.identifier, "app.statusbar.button");
  EXPECT_EQ(record.label, "App");
  EXPECT_EQ(factoryRuns, 0) << "the popover is built on the first click";
  // Three clicks open, close and open again. That makes two shows but only one popover and one
  // factory run, because closing keeps the popover for the next click.
  record.click();
  EXPECT_TRUE(host.isPopoverShown());
  EXPECT_TRUE(record.activated);
  record.click();
  EXPECT_FALSE(host.isPopoverShown());
  record.click();
  EXPECT_EQ(factoryRuns, 1);
  EXPECT_EQ(record.popoversMade, 1);
  EXPECT_EQ(record.shows, 2);
  host.closePopover();
  EXPECT_FALSE(host.isPopoverShown());
}

TEST_F(MenuBarHostTest, AFixedWidthPopoverOpensAtItsMaximumHeightAndFollowsTheReportedHeight) {
  install(MenuBarPopoverSizing::fixedWidth(320, 480));
  EXPECT_EQ(host.maximumPopoverHeight(), 480);
  host.updateContentHeight(200);  // before the first click: no popover yet, ignored
  // The early report is dropped, not saved for later, so the popover below still opens at 480.
  EXPECT_FALSE(host.desiredContentHeight());
  host.togglePopover();
  ASSERT_FALSE(record.sizes.empty());
  EXPECT_EQ(record.sizes.back(), (Size{320, 480}));

  // The cases run in order on one open popover, each starting from the height the last one left. A
  // report of 0.2 is raised to 1 and 900 is capped at 480. Changes of less than a point, as from
  // 200 to 200.4, cause no resize, and 480.3 is capped to the height already set. NaN has to be
  // ignored, since comparisons with it are false and could let it through as a size.
  const struct {
    double reported;
    double height;
    bool resizes;
  } cases[] = {{200, 200, true}, {200.4, 200, false}, {0.2, 1, true}, {900, 480, true}, {480.3, 480, false},
               {std::numeric_limits<double>::quiet_NaN(), 480, false}};
  for (const auto& c : cases) {
    const auto before = record.sizes.size();
    host.updateContentHeight(c.reported);
    // Checks the number of size calls as well as the last size, so a needless call with an
    // unchanged size is caught.
    EXPECT_EQ(record.sizes.size(), before + (c.resizes ? 1 : 0)) << c.reported;
    EXPECT_EQ(record.sizes.back(), (Size{320, c.height})) << c.reported;
  }
  host.updateContentHeight(200);
  host.togglePopover();  // close
  host.togglePopover();  // opens at the last reported height
  EXPECT_EQ(record.sizes.back(), (Size{320, 200}));

  // A new installation knows no height: its popover opens at the maximum again.
  host.uninstall();
  EXPECT_FALSE(host.desiredContentHeight());
  EXPECT_FALSE(host.isInstalled());
  EXPECT_EQ(record.itemsRemoved, 1);
  install(MenuBarPopoverSizing::fixedWidth(320, 480));
  host.togglePopover();
  EXPECT_EQ(record.sizes.back(), (Size{320, 480}));
  // The second installation built its own popover; the first one's content was not reused.
  EXPECT_EQ(factoryRuns, 2);
}

TEST_F(MenuBarHostTest, AFixedSizeNeverFollowsTheContentAndIntrinsicSizingSetsNoSize) {
  install(MenuBarPopoverSizing::fixedSize({300, 200}));
  host.togglePopover();
  host.updateContentHeight(100);
  host.togglePopover();
  host.togglePopover();
  // The three entries are the creation, the first opening and the second opening. The toggle
  // between them closes, and the reported height of 100 adds none.
  EXPECT_EQ(record.sizes, (std::vector<Size>(3, Size{300, 200}))) << "at creation and at each opening";
  host.uninstall();

  // The record is shared by both installations, so what the fixed size left in it is cleared
  // before counting again.
  record.sizes.clear();
  record.layouts = 0;
  install(MenuBarPopoverSizing::intrinsic());
  EXPECT_FALSE(host.maximumPopoverHeight());
  host.togglePopover();
  host.updateContentHeight(100);
  EXPECT_TRUE(record.sizes.empty());
  // A reported height must not trigger a layout pass either: with intrinsic sizing the host leaves
  // the popover's size alone.
  EXPECT_EQ(record.layouts, 0);
  EXPECT_TRUE(host.isPopoverShown());
}

TEST_F(MenuBarHostTest, ASecondInstallationChangesNothingUntilUninstalled) {
  install(MenuBarPopoverSizing::fixedWidth(320, 480));
  int otherRuns = 0;
  // Uses a different size and its own counter, so the checks can tell which of the two
  // installations is in force.
  host.install(ui_core::EmptyView(), {.popoverSizing = MenuBarPopoverSizing::fixedSize({10, 10})}, [&] {
    ++otherRuns;
    return AnyView(ui_core::EmptyView());
  });
  EXPECT_EQ(record.itemsMade, 1);
  EXPECT_EQ(host.configuration().popoverSizing, MenuBarPopoverSizing::fixedWidth(320, 480));
  host.togglePopover();
  EXPECT_EQ(factoryRuns, 1);
  // The rejected factory must not run even when the popover is opened later.
  EXPECT_EQ(otherRuns, 0);

  host.uninstall();
  EXPECT_EQ(record.closes, 1) << "the shown popover closes with the item";
  EXPECT_EQ(host.maximumPopoverHeight(), 480) << "kept until the next installation";
  host.install(ui_core::EmptyView(), {.popoverSizing = MenuBarPopoverSizing::fixedSize({10, 10})}, [&] {
    ++otherRuns;
    return AnyView(ui_core::EmptyView());
  });
  host.togglePopover();
  EXPECT_EQ(otherRuns, 1);
  // One popover per installation: uninstalling let go of the first, so the new factory runs and
  // the size is now 10 by 10.
  EXPECT_EQ(record.popoversMade, 2);
  EXPECT_EQ(record.sizes.back(), (Size{10, 10}));
}

TEST_F(MenuBarHostTest, AClickAfterTheHostIsGoneDoesNothing) {
  std::function<void()> click;
  {
    // A second host on the same area, whose handler replaces the one in the record. The handler is
    // copied out before the scope ends and then called once the host is destroyed, so it must
    // notice that the host is gone instead of reaching into it.
    MenuBarHost other(area);
    other.install(ui_core::EmptyView(), {}, factory());
    click = record.click;
  }
  click();
  EXPECT_EQ(factoryRuns, 0);
}

}  // namespace
}  // namespace kivo::menu_bar_host

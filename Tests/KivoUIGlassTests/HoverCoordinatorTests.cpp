// The hover coordinator's state table on the manual clock: what each entry, exit, show and hide
// publishes, and which delayed hides run.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Glass/HoverCoordinator.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace std::chrono_literals;

// A coordinator on a manual main actor, counting the changes it announces.
struct Fixture {
  platform::async::ScopedMainActor main;
  std::shared_ptr<HoverCoordinator> coordinator = HoverCoordinator::make();
  int announced = 0;
  std::shared_ptr<platform::observation::ObservationHandle> handle = coordinator->observeWillChange([this] { ++announced; });
  void advance(std::chrono::milliseconds delta) {
    main.advance(delta);
    main.runUntilIdle();
  }
};

TEST(HoverCoordinator, AnExitHidesAfterTheGracePeriodUnlessTheIdIsEnteredAgain) {
  Fixture f;
  f.coordinator->setHover("a", true);
  EXPECT_EQ(f.coordinator->visibleID(), "a");  // no show delay
  f.coordinator->setHover("a", false);
  f.advance(200ms);
  f.coordinator->setHover("a", true);  // back within 0.3 s: nothing published, the hide is cancelled
  f.advance(500ms);
  EXPECT_EQ(f.coordinator->visibleID(), "a");
  EXPECT_EQ(f.announced, 1);

  f.coordinator->setHover("a", false);
  f.advance(299ms);
  EXPECT_EQ(f.coordinator->visibleID(), "a");
  f.advance(1ms);
  EXPECT_EQ(f.coordinator->visibleID(), std::nullopt);
  f.coordinator->setHover("a", true);
  EXPECT_EQ(f.coordinator->visibleID(), "a");
  EXPECT_EQ(f.announced, 3);  // a, then absent, then a again
}

TEST(HoverCoordinator, ExitsOfAnIdThatIsNotVisibleScheduleNothing) {
  Fixture f;
  f.coordinator->setHover("a", false);  // nothing visible
  f.coordinator->show("b");
  f.coordinator->setHover("a", false);  // b visible
  f.coordinator->hide("a");
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 0u);
  f.advance(1s);
  EXPECT_EQ(f.coordinator->visibleID(), "b");
}

TEST(HoverCoordinator, AnotherIdTakesOverAtOnceAndThePendingHideNeverRuns) {
  Fixture f;
  f.coordinator->setHover("a", true);
  f.coordinator->setHover("a", false);
  f.coordinator->setHover("b", true);
  EXPECT_EQ(f.coordinator->visibleID(), "b");
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 0u);
  // b leaves and a comes back before b's hide: a stays, because the hide names b.
  f.coordinator->setHover("b", false);
  f.advance(100ms);
  f.coordinator->show("a");
  f.advance(1s);
  EXPECT_EQ(f.coordinator->visibleID(), "a");
}

TEST(HoverCoordinator, AReplacedHideStillRunsAtItsOwnTime) {
  Fixture f;
  f.coordinator->setHover("a", true);
  f.coordinator->setHover("a", false);  // from the element
  f.advance(100ms);
  f.coordinator->setHover("a", false);  // from the popover: replaces the stored hide, cancels nothing
  f.coordinator->setHover("a", true);   // cancels only the second
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 1u);
  f.advance(199ms);
  EXPECT_EQ(f.coordinator->visibleID(), "a");
  f.advance(1ms);  // 0.3 s after the first exit
  EXPECT_EQ(f.coordinator->visibleID(), std::nullopt);
}

TEST(HoverCoordinator, HideClearsOnlyItsOwnIdAndHideAllClearsAnyAndCancels) {
  Fixture f;
  f.coordinator->show("a");
  f.coordinator->hide("b");
  EXPECT_EQ(f.coordinator->visibleID(), "a");
  f.coordinator->setHover("a", false);
  f.coordinator->hide("a");  // at once; the pending hide stays and then finds nothing to do
  EXPECT_EQ(f.coordinator->visibleID(), std::nullopt);
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 1u);
  f.coordinator->show("a");  // cancels it
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 0u);
  f.coordinator->setHover("a", false);
  f.coordinator->hideAll();
  EXPECT_EQ(f.coordinator->visibleID(), std::nullopt);
  EXPECT_EQ(f.main.executor().pendingTimerCount(), 0u);
  EXPECT_EQ(f.announced, 4);  // a, absent, a, absent
}

TEST(HoverCoordinator, APendingHideDoesNotKeepTheCoordinatorAlive) {
  Fixture f;
  std::weak_ptr<HoverCoordinator> weak = f.coordinator;
  f.coordinator->setHover("a", true);
  f.coordinator->setHover("a", false);
  f.handle.reset();
  f.coordinator.reset();
  EXPECT_TRUE(weak.expired());
  f.advance(1s);  // the hide runs and finds nothing
}

TEST(HoverCoordinator, SharedIsOneObject) { EXPECT_EQ(HoverCoordinator::shared(), HoverCoordinator::shared()); }

}  // namespace
}  // namespace kivo::kivo_ui

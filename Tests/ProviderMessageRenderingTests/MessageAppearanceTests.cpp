// The debounced hover flag on the manual clock, and the palettes of the dovuv message look.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderMessageRendering/DOvuvMessageAppearance.hpp"
#include "ProviderMessageRendering/MessageHoverState.hpp"
#include "ProviderMessageRendering/MessageTurnPresentationContext.hpp"

using namespace std::chrono_literals;
using namespace kivo::provider_message_rendering;

namespace {

struct MessageHoverTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<MessageHoverState> hover = std::make_shared<MessageHoverState>();
  void TearDown() override { main.runUntilIdle(); }
};

}  // namespace

TEST_F(MessageHoverTest, LeavingWithinTheDelayNeverShows) {
  hover->setHovered(true);
  main.advance(100ms);
  hover->setHovered(false);
  main.advance(1s);
  EXPECT_FALSE(hover->isHovered());
}

TEST_F(MessageHoverTest, ANewEntryRestartsTheDelayAndLeavingShowsAtOnce) {
  hover->setHovered(true);
  main.advance(100ms);
  hover->setHovered(true);
  main.advance(149ms);
  EXPECT_FALSE(hover->isHovered());
  main.advance(1ms);
  EXPECT_TRUE(hover->isHovered());

  hover->setHovered(false);
  EXPECT_FALSE(hover->isHovered());
}

TEST_F(MessageHoverTest, AReleasedStateEndsItsWait) {
  hover->setHovered(true);
  std::weak_ptr<MessageHoverState> weak = hover;
  hover.reset();
  EXPECT_TRUE(weak.expired());
  main.advance(1s);
}

TEST(MessageAppearanceTest, PalettesFollowTheScheme) {
  EXPECT_EQ(&DOvuvMessageAppearance::palette(MessageColorScheme::light), &DOvuvMessageAppearance::light());
  EXPECT_EQ(&DOvuvMessageAppearance::palette(MessageColorScheme::dark), &DOvuvMessageAppearance::dark());
  const auto& light = DOvuvMessageAppearance::light();
  const auto& dark = DOvuvMessageAppearance::dark();
  EXPECT_EQ(light.hover, light.selected);
  EXPECT_NE(dark.hover, dark.selected);
  EXPECT_EQ(dark.selected, MessageColor::rgb(255, 255, 255, 0.1));
  EXPECT_EQ(light.subtlest.opacity, 0.4);
  EXPECT_EQ(dark.subtlest.opacity, 0.3);
  EXPECT_DOUBLE_EQ(light.iconBlue.green, 102 / 255.0);
  EXPECT_NE(light, dark);
}

TEST(MessageAppearanceTest, TurnContextsCompareEveryField) {
  MessageTurnPresentationContext context{"turn"};
  auto other = context;
  EXPECT_EQ(context, other);
  other.completedAt = kivo::platform::foundation::Date{};
  EXPECT_NE(context, other);
}

// The debounced hover flag on the manual clock, and the palettes of the dovuv message look.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderMessageRendering/DOvuvMessageAppearance.hpp"
#include "ProviderMessageRendering/MessageHoverState.hpp"
#include "ProviderMessageRendering/MessageTurnPresentationContext.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"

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

TEST(MessageAppearanceTest, TheTurnsEnvironmentEntriesDefaultToAbsentAndNotHoveredAndReachTheViewsInside) {
  using kivo::ui_core::AnyView;
  const kivo::ui_core::EnvironmentValues plain;
  EXPECT_EQ(plain.get<MessageTurnPresentationContextKey>(), std::nullopt);
  EXPECT_FALSE(plain.get<MessageTurnIsHoveredKey>());

  // Set on a view, read by a view inside it.
  struct Reader {
    std::optional<MessageTurnPresentationContext>* context;
    bool* hovered;
    bool operator==(const Reader&) const = default;
    AnyView body(kivo::ui_core::ViewContext& view) const {
      *context = view.environment().get<MessageTurnPresentationContextKey>();
      *hovered = view.environment().get<MessageTurnIsHoveredKey>();
      return kivo::ui_core::EmptyView();
    }
  };
  std::optional<MessageTurnPresentationContext> seen;
  bool hovered = false;
  const MessageTurnPresentationContext turn{"turn-1", std::nullopt, true, false, "copied", std::nullopt};
  kivo::ui_core::ViewGraph graph(kivo::ui_core::VStack({AnyView(Reader{&seen, &hovered})})
                                     .environment<MessageTurnPresentationContextKey>(turn)
                                     .environment<MessageTurnIsHoveredKey>(true));
  graph.layout({100, 100});
  EXPECT_EQ(seen, turn);
  EXPECT_TRUE(hovered);
}

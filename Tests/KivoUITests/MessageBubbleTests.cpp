// The message bubble: its colour choices and the view it makes around a message.

#include <gtest/gtest.h>

#include "KivoUI/Content/AppMessageBubble.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ThemeTestSupport.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::ancestor;
using test::hex;

// First in this file and the only code of the binary that makes the default style: it is made
// here, under the placeholder chrome theme (dark), and keeps its white text after a light theme.
TEST(MessageBubble, TheDefaultStyleKeepsTheAppearanceOfItsFirstUse) {
  ASSERT_EQ(ActiveChromeTheme::current()->identifier(), "__unconfigured__");
  const AppMessageBubbleStyle& first = AppMessageBubbleStyle::standard();
  EXPECT_EQ(first.defaultForeground, hex("FFFFFF"));
  test::ActiveThemeScope light(ThemeAppearanceKind::light);
  EXPECT_EQ(adaptiveHexColor("1C1C1E", "FFFFFF"), hex("1C1C1E"));
  EXPECT_EQ(&AppMessageBubbleStyle::standard(), &first);
  EXPECT_EQ(AppMessageBubbleStyle::standard().defaultForeground, hex("FFFFFF"));
}

TEST(MessageBubble, BackgroundForegroundAndTrailingPaddingFollowOverrideThenErrorThenRole) {
  using R = MessageBubbleRole;
  AppMessageBubbleStyle overridden = AppMessageBubbleStyle::standard();
  overridden.backgroundOverride = hex("123456");
  overridden.foregroundOverride = hex("654321");
  const Color white = AppMessageBubbleStyle::standard().defaultForeground;
  struct Case {
    R role;
    bool isError;
    bool overrides;
    Color background, foreground;
    double trailing;
  };
  const Case cases[] = {
      {R::user, false, false, hex("0A84FF", 0.1), white, 0},
      {R::assistant, false, false, clearColor, white, 20},
      {R::tool, false, false, hex("98989E", 0.1), white, 0},
      {R::status, false, false, hex("98989E", 0.1), white, 0},
      {R::error, false, false, hex("98989E", 0.1), white, 0},  // the role alone is not red
      {R::system, false, false, hex("98989E", 0.1), white, 0},
      {R::other, false, false, hex("98989E", 0.1), white, 0},
      {R::user, true, false, hex("FF453A", 0.1), hex("FF453A"), 0},
      {R::assistant, true, false, hex("FF453A", 0.1), hex("FF453A"), 20},
      {R::assistant, true, true, hex("123456"), hex("654321"), 20},
      {R::other, false, true, hex("123456"), hex("654321"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.role) << " error " << c.isError << " overrides " << c.overrides);
    const AppMessageBubbleModifier bubble{c.role, c.isError, c.overrides ? overridden : AppMessageBubbleStyle::standard()};
    EXPECT_EQ(bubble.background(), c.background);
    EXPECT_EQ(bubble.foreground(), c.foreground);
    EXPECT_EQ(bubble.trailingPadding(), c.trailing);
  }
}

bool clippedTo(const ui_core::Node* node, const ui_core::ShapeOutline& shape) {
  for (; node; node = node->parent)
    for (const auto& effect : node->effects)
      if (effect.kind == ui_core::Effect::Kind::clip && effect.shape == shape) return true;
  return false;
}

// The laid-out bubble: the text inset 10 on each side (30 on the trailing side of an assistant),
// the fill under text and paddings, the text in the bubble's
// colour, the whole clipped to the rounded rectangle of the style.
TEST(MessageBubble, TheBubblePadsFillsColoursAndClipsItsContent) {
  platform::async::ScopedMainActor main;
  struct Case {
    MessageBubbleRole role;
    bool isError;
    double leading, trailing;
    Color fill, text;
  };
  const Color standardText = AppMessageBubbleStyle::standard().defaultForeground;
  const Case cases[] = {
      {MessageBubbleRole::user, false, 10, 10, hex("0A84FF", 0.1), standardText},
      {MessageBubbleRole::assistant, false, 10, 30, clearColor, standardText},
      {MessageBubbleRole::assistant, true, 10, 30, hex("FF453A", 0.1), hex("FF453A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.role) << " error " << c.isError);
    ui_core::ViewGraph graph(appMessageBubble(ui_core::Text("Hello").accessibilityIdentifier("content"), c.role, c.isError));
    graph.layout({300, 100});
    const ui_core::Node* text = graph.findByIdentifier("content");
    ASSERT_TRUE(text);
    const ui_core::Node* background = ancestor(text, ui_core::NodeKind::background);
    ASSERT_TRUE(background);
    const ui_core::Rect bubble = background->frame(), content = text->frame();
    EXPECT_DOUBLE_EQ(content.minY() - bubble.minY(), 10);
    EXPECT_DOUBLE_EQ(bubble.maxY() - content.maxY(), 10);
    EXPECT_DOUBLE_EQ(content.minX() - bubble.minX(), c.leading);
    EXPECT_DOUBLE_EQ(bubble.maxX() - content.maxX(), c.trailing);
    const auto* fill = background->children.at(1)->payloadAs<ui_core::ShapeSpec>();
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->fill, ui_core::Paint(c.fill));
    EXPECT_EQ(background->children.at(1)->frame(), bubble);
    EXPECT_EQ(text->payloadAs<ui_core::TextSpec>()->color, c.text);
    EXPECT_TRUE(clippedTo(background, ui_core::ShapeOutline::roundedRectangle(8)));
  }
}

}  // namespace
}  // namespace kivo::kivo_ui

/*
 * Builds the content views in a Harness, hovers or clicks them by accessibility identifier, and
 * compares what comes back: materials, effects, fills, strokes, texts, symbols and node frames.
 * Settings such as the colour scheme, reduced motion or a card style override go in through the
 * environment given to the harness, so they are set before it is built. Later states are read by
 * asking for the drawing again after the interaction. The copy tests also share state outside the
 * harness, a static clipboard and the general pasteboard, so one test can affect the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include <chrono>

#include "KivoUI/Content/AppAvatar.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Content/AppDisclosureCard.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppErrorBanner.hpp"
#include "KivoUI/Content/AppHTTPResponseView.hpp"
#include "KivoUI/Content/AppIdentityRow.hpp"
#include "KivoUI/Content/AppLabeledDivider.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Content/AppImageThumbnail.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "ContentTestSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using namespace content_test;

// Fixes every setting but the style, so any difference in the drawing comes from the style or the
// environment. The shadow is on and a tint is given, which is why a glass card made here has both
// of its shadows. Hovering and frame lookups rely on the identifier "card".
AnyView sampleCard(AppCardStyle style) {
  return AnyView(AppCard{style, 12, EdgeInsets::all(16), true, 1, Color{0.2, 0.4, 1, 1}, 0.08, Text("Body")})
      .accessibilityIdentifier("card");
}

TEST(ContentViews, CardLooksAndTheSettingsOverride) {
  struct Case {
    AppCardStyle style;
    // Empty leaves the card's own style in force; a value replaces it entirely. The fourth row
    // passes glass but expects no material and no shadow, exactly as the subtle row does.
    std::optional<AppCardStyle> override;
    int materials;
    std::size_t shadows;  // the glass drop shadow and glow; the elevated lift
    bool hoverTracked;
  };
  const Case cases[] = {
      {AppCardStyle::glass, std::nullopt, 1, 2, false},
      {AppCardStyle::elevated, std::nullopt, 1, 1, true},
      {AppCardStyle::subtle, std::nullopt, 0, 0, true},
      {AppCardStyle::glass, AppCardStyle::subtle, 0, 0, true},   // no rim, shadow or glow
      {AppCardStyle::elevated, AppCardStyle::glass, 1, 2, false},  // stops reacting to hover
  };
  for (const auto& c : cases) {
    EnvironmentValues environment;
    environment.set<AppSettingsCardStyleOverrideKey>(c.override);
    Harness h(sampleCard(c.style), {320, 240}, environment);
    const Drawn d = h.drawn();
    EXPECT_EQ(d.materials, c.materials) << int(c.style);
    EXPECT_EQ(d.of(Effect::Kind::shadow).size(), c.shadows) << int(c.style);
    EXPECT_EQ(d.hoverTracked, c.hoverTracked) << int(c.style);
    // Comparing the height with its own rounding checks that the card ends on a whole point,
    // without tying the test to the measured height of the text.
    EXPECT_EQ(h.graph.findByIdentifier("card")->frame().height, std::round(h.graph.findByIdentifier("card")->frame().height));
  }
}

TEST(ContentViews, GlassCardShadowGlowAndTint) {
  EnvironmentValues dark;
  dark.colorScheme = ColorScheme::dark;
  Harness h(AnyView(AppCard{AppCardStyle::glass, 12, EdgeInsets::all(16), false, 0.5, Color{1, 0, 0, 1}, 0.08, Text("x")}), {200, 100}, dark);
  const auto shadows = h.drawn().of(Effect::Kind::shadow);
  ASSERT_EQ(shadows.size(), 1u);  // no drop shadow, the glow stays
  EXPECT_EQ(shadows[0].shadow, (ShadowStyle{Color{1, 0, 0, 0.3}, 12, 0, 0}));
  EXPECT_EQ(h.drawn().fills.front(), Paint(blackColor.withOpacity(0.3)));
  // std::get throws if the first stroke is a plain colour, so this line also checks that the rim
  // is a gradient.
  const auto rim = std::get<LinearGradient>(h.drawn().strokes.front());
  EXPECT_EQ(rim.colors[1], whiteColor.withOpacity(0.08));

  // The opposite pairing: drop shadow on, no tint. Again one shadow is left, this time black and
  // moved 4 points down, so the two shadows are switched independently; sampleCard turns on both
  // and gets two.
  Harness shadowed(AnyView(AppCard{AppCardStyle::glass, 12, {}, true, 0.5, std::nullopt, 0, Text("x")}));
  ASSERT_EQ(shadowed.drawn().of(Effect::Kind::shadow).size(), 1u);
  EXPECT_EQ(shadowed.drawn().of(Effect::Kind::shadow)[0].shadow, (ShadowStyle{blackColor.withOpacity(0.075), 12, 0, 4}));
  EXPECT_EQ(shadowed.drawn().fills.front(), Paint(whiteColor.withOpacity(0.6)));
}

TEST(ContentViews, HoveredCardsUnderEachMotionPreference) {
  for (const bool reduced : {false, true}) {
    EnvironmentValues environment;
    environment.motionPreference.reduceMotion = reduced;
    Harness elevated(sampleCard(AppCardStyle::elevated), {320, 240}, environment);
    elevated.hover("card");
    const Drawn d = elevated.drawn();
    // at(0) throws when there is no scale effect, so the effect has to be present under reduced
    // motion too, with a factor of exactly 1. The lifted shadow on the next line is the same under
    // both preferences.
    EXPECT_EQ(d.of(Effect::Kind::scale).at(0).x, reduced ? 1.0 : 1.006);
    EXPECT_EQ(d.of(Effect::Kind::shadow).at(0).shadow, (ShadowStyle{blackColor.withOpacity(0.08), 12, 0, 6}));

    // A subtle card answers the pointer with colour alone: the fill goes from 0.06 to 0.08, and
    // the border changes from the tertiary to the secondary text colour. Neither depends on the
    // motion preference, so both passes expect the same values.
    Harness subtle(sampleCard(AppCardStyle::subtle), {320, 240}, environment);
    EXPECT_EQ(subtle.drawn().fills.front(), Paint(theme().textSecondary().withOpacity(0.06)));
    EXPECT_EQ(subtle.drawn().strokes.front(), Paint(theme().textTertiary().withOpacity(0.06)));
    subtle.hover("card");
    EXPECT_EQ(subtle.drawn().fills.front(), Paint(theme().textSecondary().withOpacity(0.08)));
    EXPECT_EQ(subtle.drawn().strokes.front(), Paint(theme().textSecondary().withOpacity(0.14)));
  }
}

TEST(ContentViews, DividerFramesFollowTheirAxis) {
  // Only the height is fixed, at 40; the vertical line takes all of it and stays half a point
  // wide. The horizontal line below does the reverse, filling the 300 points of width at a height
  // of 1.
  Harness toolbar(HStack({AnyView(AppDivider{Axis::vertical}).accessibilityIdentifier("line")}).frame(std::nullopt, 40.0), {300, 40});
  EXPECT_EQ(toolbar.graph.findByIdentifier("line")->frame().width, 0.5);
  EXPECT_EQ(toolbar.graph.findByIdentifier("line")->frame().height, 40);
  Harness list(VStack({AnyView(AppDivider{Axis::horizontal}).accessibilityIdentifier("line")}), {300, 200});
  EXPECT_EQ(list.graph.findByIdentifier("line")->frame().width, 300);
  EXPECT_EQ(list.graph.findByIdentifier("line")->frame().height, 1);
  EXPECT_EQ(list.drawn().fills.front(), Paint(theme().divider()));
}

TEST(ContentViews, DebugBadgeHues) {
  // The degrees are pinned so that a text keeps its colour from run to run; changing how the hue
  // is derived from the text would break these rows.
  const std::pair<std::string, int> cases[] = {{"", 341}, {"abc", 3}, {"é", 313}, {std::string(20, 'a'), 305}};
  for (const auto& [text, degrees] : cases) {
    // Saturation 0.62 and brightness 0.78: the largest component is 0.78, the smallest 0.78 × 0.38.
    const Color c = debugBadgeColor(text);
    const double hi = std::max({c.red, c.green, c.blue}), lo = std::min({c.red, c.green, c.blue});
    EXPECT_NEAR(hi, 0.78, 1e-9);
    EXPECT_NEAR(lo, 0.78 * 0.38, 1e-9);
    double hue = 0;
    const double d = hi - lo;
    // Recovers the hue in sixths of a turn. All four expected hues lie within 60 degrees of pure
    // red, so they come through this branch. At 341 degrees the quotient is about -0.317, and
    // adding 6 gives 5.683, which times 60 is 341. At 3 degrees it is 0.05, and fmod brings 6.05
    // back to 0.05.
    if (hi == c.red) hue = std::fmod((c.green - c.blue) / d + 6, 6);
    else if (hi == c.green) hue = (c.blue - c.red) / d + 2;
    else hue = (c.red - c.green) / d + 4;
    EXPECT_NEAR(hue * 60, degrees, 1e-6) << text;
  }
  // A given colour wins over the one derived from the text; without one, the badge falls back to
  // debugBadgeColor.
  EXPECT_EQ(makeDebugBadge("x", Color{0, 1, 0, 1}, {}).color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(makeDebugBadge("abc", std::nullopt, {}).color, debugBadgeColor("abc"));
}

TEST(ContentViews, ADebugBadgeTagsAViewWithoutChangingWhatIsDrawnOrItsLayout) {
  const auto card = [] { return Text("Tagged").padding(8).accessibilityIdentifier("tagged"); };
  // The two trees differ only in the badge, so any change in the frame or in the drawn texts must
  // come from it.
  Harness plain(VStack({card(), Text("below")}), {200, 100});
  Harness tagged(VStack({appDebugBadge(card(), "abc"), Text("below")}), {200, 100});
  EXPECT_EQ(tagged.graph.findByIdentifier("tagged")->frame(), plain.graph.findByIdentifier("tagged")->frame());
  EXPECT_EQ(tagged.drawn().texts, plain.drawn().texts);
  // The badge sits on a node above the tagged view: the text's colour unless one is given.
  std::vector<AppDebugBadge> badges;
  // Walks the whole tree, parents before children, adding each badge it finds to the captured
  // list. It is a std::function because a lambda cannot call itself by name. The list is never
  // emptied here, so it has to be cleared before the second tree is visited.
  std::function<void(const Node&)> visit = [&](const Node& node) {
    if (const auto* badge = debugBadgeOf(node)) badges.push_back(*badge);
    for (const auto& child : node.children) visit(*child);
  };
  visit(tagged.graph.root());
  // Comparing whole lists also proves that there is exactly one badge: the nodes beneath the
  // tagged one do not report it again.
  EXPECT_EQ(badges, std::vector{makeDebugBadge("abc", std::nullopt, Alignment::topTrailing())});
  Harness coloured(appDebugBadge(card(), "x", Color{0, 1, 0, 1}, Alignment::bottom()));
  badges.clear();
  visit(coloured.graph.root());
  EXPECT_EQ(badges, (std::vector{AppDebugBadge{"x", Color{0, 1, 0, 1}, Alignment::bottom()}}));
}

TEST(ContentViews, AvatarSizesAndHoverGlow) {
  EXPECT_EQ(avatarSymbolSize(10), 10);
  // 24 × 0.66 = 15.84. The same ratio would give 6.6 for a side of 10, yet 10 is expected, so
  // small avatars do not follow it.
  EXPECT_DOUBLE_EQ(avatarSymbolSize(24), 15.84);
  const Color tint{0.9, 0.3, 0.1, 1};
  Harness h(AnyView(AppAvatar{"person", tint, tint.withOpacity(0.1), 24}).accessibilityIdentifier("avatar"));
  EXPECT_EQ(h.graph.findByIdentifier("avatar")->frame().width, 24);
  // Shadow and brightness are already there before the hover, with no strength. Hovering changes
  // their values rather than adding effects, so index 0 means the same effect before and after.
  EXPECT_EQ(h.drawn().of(Effect::Kind::shadow).at(0).shadow.color.opacity, 0);
  EXPECT_EQ(h.drawn().of(Effect::Kind::brightness).at(0).x, 0);
  h.hover("avatar");
  EXPECT_EQ(h.drawn().of(Effect::Kind::shadow).at(0).shadow, (ShadowStyle{tint.withOpacity(0.3), 6, 0, 2}));
  EXPECT_EQ(h.drawn().of(Effect::Kind::brightness).at(0).x, 0.08);
}

TEST(ContentViews, EmptyStateChildrenSpacingAndHover) {
  struct Case {
    AppEmptyState state;
    std::vector<std::string> texts;
    // The spacing of the first stack reported: 16 for a regular state, 8 for a compact one. The
    // last row names no size and gets the regular 16.
    double spacing;
  };
  const Case cases[] = {
      {AppEmptyState::make("tray", ContentText::verbatim("No items"), std::nullopt, AppEmptyState::Size::regular), {"No items"}, 16},
      {AppEmptyState::make("tray", ContentText::verbatim("No items"), ContentText::verbatim(""), AppEmptyState::Size::compact),
       {"No items", ""}, 8},
      {AppEmptyState::make("tray", ContentText::key("empty.title"), ContentText::key("empty.detail"), ContentText::verbatim("Add"), [] {}),
       {"empty.title", "empty.detail", "Add"}, 16},
  };
  for (const auto& c : cases) {
    Harness h(AnyView(c.state));
    const Drawn d = h.drawn();
    // Texts made from a key are expected as the key itself, so these rows do not depend on any
    // translation.
    EXPECT_EQ(d.texts, c.texts);
    EXPECT_EQ(d.symbols, std::vector<std::string>{"tray"});
    EXPECT_EQ(d.spacings.front(), c.spacing);
    // Three texts stand for title, description and button title, so only the last row may have the
    // action node.
    EXPECT_EQ(h.graph.findByIdentifier("emptyState.action") != nullptr, c.texts.size() == 3);
    if (c.state.description) {  // the explanation's lines are centred
      const Node* line = findNode(h.graph.root(), [&](const Node& node) {
        const auto* text = std::get_if<TextSpec>(&node.payload);
        return text && text->text == c.state.description->text;
      });
      // ASSERT rather than EXPECT, since the next line dereferences the node.
      ASSERT_TRUE(line);
      EXPECT_EQ(std::get<TextSpec>(line->payload).multilineAlignment, HorizontalAlignment::center);
    }
    if (c.state.action) {  // a small secondary button of the design system
      // The expected colours are asked of AppButton itself, so a change to the secondary style
      // does not break this test. The fill may be anywhere in the list, but the outline must be
      // the last stroke drawn.
      const auto look = AppButton::look(theme(), AppButton::Style::secondary, false, false);
      EXPECT_NE(std::find(d.fills.begin(), d.fills.end(), Paint(look.fill)), d.fills.end());
      EXPECT_EQ(d.strokes.back(), Paint(*look.border));
    }
  }
  Harness compact(AnyView(AppEmptyState::make("tray", ContentText::verbatim("t"), std::nullopt, AppEmptyState::Size::compact)), {320, 400});
  EXPECT_FALSE(compact.drawn().hoverTracked);
  EXPECT_LT(compact.graph.root().frame().height, 400);  // hugs its content
  Harness regular(AnyView(AppEmptyState::make("tray", ContentText::verbatim("t"), std::nullopt, AppEmptyState::Size::regular)), {320, 400});
  EXPECT_TRUE(regular.drawn().hoverTracked);
}

TEST(ContentViews, ErrorBannerButtonNeedsTitleAndAction) {
  struct Case {
    std::optional<std::string> title;
    bool action;
    bool button;
  };
  // All four pairings of title and action. A title without an action, or an action without a
  // title, gives no button, so nobody sees a button that does nothing or has no label.
  for (const auto& c : {Case{std::nullopt, false, false}, Case{"Retry", false, false}, Case{std::nullopt, true, false}, Case{"Retry", true, true}}) {
    // Captured by reference in the banner's action, so it is declared before the harness that
    // holds the action and outlives it. Each case starts again from zero.
    int retried = 0;
    Harness h(AnyView(AppErrorBanner{"Connection failed", c.title, c.action ? std::function<void()>([&] { ++retried; }) : nullptr})
                  .accessibilityIdentifier("banner")
                  .lineLimit(1),
              {400, 200});
    EXPECT_EQ(h.graph.findByIdentifier("banner")->frame().width, 400);  // the spacer takes the width offered
    const Drawn d = h.drawn();
    EXPECT_NE(std::find(d.fills.begin(), d.fills.end(), Paint(theme().error().withOpacity(0.1))), d.fills.end());
    EXPECT_EQ(d.strokes.back(), Paint(theme().error().withOpacity(0.2)));
    // Reads as "present exactly when expected": the presence is compared with the negation of
    // c.button, and they must differ. It stops the test on a mismatch, since the click below needs
    // the node.
    ASSERT_NE(h.graph.findByIdentifier("errorBanner.retry") != nullptr, !c.button);
    if (c.button) {
      // The design system's ghost button: its outline in the primary colour at 0.25.
      EXPECT_EQ(d.strokes.front(), Paint(theme().primary().withOpacity(0.25)));
      h.click("errorBanner.retry");
      EXPECT_EQ(retried, 1);
    }
  }
}

TEST(ContentViews, DisclosureCardOpensAndCloses) {
  for (const bool withIcon : {false, true}) {
    // Reduced motion is in force here, and the checks after each click follow at once, with no
    // time advanced in between.
    Harness h(AnyView(AppDisclosureCard{"Advanced", withIcon ? std::optional<std::string>("gear") : std::nullopt,
                                        Text("Hidden").accessibilityIdentifier("inside")}),
              {320, 200}, reducedMotion());
    const std::vector<std::string> closed = withIcon ? std::vector<std::string>{"chevron.right", "gear"} : std::vector<std::string>{"chevron.right"};
    EXPECT_EQ(h.drawn().symbols, closed);
    EXPECT_EQ(h.drawn().texts, std::vector<std::string>{"Advanced"});
    // Closed content is missing from the tree altogether, not merely hidden, so the identifier
    // finds nothing until the header is clicked.
    EXPECT_EQ(h.graph.findByIdentifier("inside"), nullptr);
    h.click("disclosure.header");
    EXPECT_EQ(h.drawn().symbols.front(), "chevron.down");
    ASSERT_NE(h.graph.findByIdentifier("inside"), nullptr);
    // The content starts at least 8 points below the header's bottom edge; a larger gap is
    // accepted.
    EXPECT_GE(h.graph.findByIdentifier("inside")->frame().minY(), h.graph.findByIdentifier("disclosure.header")->frame().maxY() + 8);
    h.click("disclosure.header");
    EXPECT_EQ(h.drawn().symbols.front(), "chevron.right");
  }
}

TEST(ContentViews, ThumbnailClipsAndSizings) {
  using Shape = AppImageThumbnail::Shape;
  EXPECT_FALSE(thumbnailClip({Shape::Kind::none}, {80, 20}));
  EXPECT_EQ(thumbnailClip(Shape::rounded(8), {80, 20}), thumbnailClip({Shape::Kind::roundedSmall}, {80, 20}));
  EXPECT_EQ(thumbnailClip(Shape::rounded(16), {80, 20}), thumbnailClip({Shape::Kind::roundedMedium}, {80, 20}));
  // The capsule's radius is half the shorter side: 20 / 2 = 10.
  EXPECT_EQ(thumbnailClip({Shape::Kind::capsule}, {80, 20}), ShapeOutline::roundedRectangle(10));
  EXPECT_EQ(thumbnailClip({Shape::Kind::circle}, {80, 20}), ShapeOutline::circle());

  struct Case {
    AppImageThumbnail::Sizing sizing;
    std::optional<ContentMode> mode;
  };
  for (const auto& c : {Case{AppImageThumbnail::Sizing::stretch, std::nullopt}, Case{AppImageThumbnail::Sizing::fit, ContentMode::fit},
                        Case{AppImageThumbnail::Sizing::fill, ContentMode::fill}}) {
    // A 400 × 300 picture in an 80 × 20 frame has a different aspect ratio, yet the thumbnail must
    // measure 80 × 20 under each sizing. The sizing shows only in the image's content mode, which
    // stretch leaves unset.
    Harness h(AnyView(AppImageThumbnail{"photo.png", {400, 300}, {80, 20}, c.sizing, Shape{Shape::Kind::none}}).accessibilityIdentifier("thumb"));
    // The identifier need not sit on the image node itself, so the loop below goes down through
    // first children until it meets an image. At a node without children it ends with null, which
    // the ASSERT catches.
    const Node* node = h.graph.findByIdentifier("thumb");
    EXPECT_EQ(node->frame().width, 80);
    EXPECT_EQ(node->frame().height, 20);
    while (node && !std::holds_alternative<ImageSpec>(node->payload)) node = node->children.empty() ? nullptr : node->children[0].get();
    ASSERT_TRUE(node);
    EXPECT_TRUE(std::get<ImageSpec>(node->payload).resizable);
    EXPECT_EQ(std::get<ImageSpec>(node->payload).contentMode, c.mode);
    EXPECT_TRUE(h.drawn().of(Effect::Kind::clip).empty());  // none: the overflow draws outside
  }
}

TEST(ContentViews, RowsAndTags) {
  // Blank entries go (spaces, tabs, line breaks, an ideographic space, a mark on a space); the rest keep their order.
  const auto row = AppIdentityRow::make("Kivo", {"", " v2 ", "\t\n", "\u3000", " \u0301", "arm64", "·"}, std::nullopt, Color{1, 0, 0, 1});
  // Entries are dropped or kept whole, never trimmed: " v2 " keeps its spaces.
  EXPECT_EQ(row.metadata, (std::vector<std::string>{" v2 ", "arm64", "·"}));
  Harness rowHarness{AnyView(row)};
  // A separator before each fact; the given colour on both, the theme's primary text on the title.
  EXPECT_EQ(rowHarness.drawn().texts, (std::vector<std::string>{"Kivo", "·", " v2 ", "·", "arm64", "·", "·"}));
  EXPECT_EQ(rowHarness.drawn().spacings.front(), 4);
  const auto* title = firstPayload<TextSpec>(&rowHarness.graph.root());
  EXPECT_EQ(title->color, theme().textPrimary());
  EXPECT_EQ(title->lineLimit, 1);
  // The last fact is itself a "·", so the text alone cannot tell a separator from a fact.
  // Separators are localised keys, and that flag picks one out.
  const Node* dot = findNode(rowHarness.graph.root(), [](const Node& node) {
    const auto* text = std::get_if<TextSpec>(&node.payload);
    return text && text->isLocalizedKey;
  });
  ASSERT_TRUE(dot);
  EXPECT_EQ(std::get<TextSpec>(dot->payload).color, (Color{1, 0, 0, 1}));
  // With every entry blank the title stands alone, with no separator left behind.
  Harness bare{AnyView(AppIdentityRow::make("Kivo", {" ", ""}, std::nullopt, std::nullopt))};
  EXPECT_EQ(bare.drawn().texts, std::vector<std::string>{"Kivo"});

  // An empty detail is no detail; a space is one, with its 6-point gap.
  struct Case {
    std::optional<std::string> detail;
    std::vector<std::string> texts;
  };
  for (const auto& c : {Case{"3 items", {"Today", "3 items"}}, Case{std::nullopt, {"Today"}}, Case{"", {"Today"}}, Case{" ", {"Today", " "}}}) {
    Harness divider(AnyView(AppLabeledDivider{"Today", c.detail}).accessibilityIdentifier("labeled"), {300, 100});
    const Drawn d = divider.drawn();
    EXPECT_EQ(d.texts, c.texts);
    EXPECT_EQ(d.fills, (std::vector<Paint>(2, Paint(theme().textSecondary().withOpacity(0.3)))));  // a line on each side
    // Both stacks are there in every case, the inner one with its gap of 6 even when it holds the
    // title alone.
    EXPECT_EQ(d.spacings, (std::vector<double>{12, 6}));
    EXPECT_EQ(divider.graph.findByIdentifier("labeled")->frame().width, 300);
    // The caption sits centred: both lines are as long.
    std::vector<const Node*> lines;
    // Gathers pointers into the harness's own tree, so they are good only while that tree stays as
    // it is; the harness is not touched again before they are read.
    std::function<void(const Node&)> collect = [&](const Node& node) {
      if (std::holds_alternative<ShapeSpec>(node.payload)) lines.push_back(&node);
      for (const auto& child : node.children) collect(*child);
    };
    collect(divider.graph.root());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->frame().width, lines[1]->frame().width);
    EXPECT_EQ(lines[0]->frame().height, 1);
  }

  Harness noSymbol(AnyView(AppTag{"beta", std::nullopt, AppTag::Style::subtle}));
  EXPECT_TRUE(noSymbol.drawn().symbols.empty());
}

// Goes down through first children from the body node to its text. A missing node and an empty
// text both give an empty string, so tests for absence look up the identifier instead.
std::string shownBody(const Harness& h) {
  const Node* node = h.graph.findByIdentifier("httpResponse.body");
  while (node && !std::holds_alternative<TextSpec>(node->payload)) node = node->children.empty() ? nullptr : node->children[0].get();
  return node ? std::get<TextSpec>(node->payload).text : std::string();
}

TEST(ContentViews, HTTPResponseViewPresenceAndModes) {
  Harness json(AnyView(AppHTTPResponseView{{404, "\n{\"b\":1,\"a\":2}\n"}, std::nullopt, true, 80}), {420, 400});
  json.refresh();
  // JSON opens in its pretty form, with sorted keys. The raw button then shows the body as
  // received, b before a, but without the line breaks around it.
  EXPECT_EQ(shownBody(json), "{\n  \"a\": 2,\n  \"b\": 1\n}");
  const Drawn d = json.drawn();
  EXPECT_NE(std::find(d.texts.begin(), d.texts.end(), "Not Found"), d.texts.end());
  EXPECT_NE(std::find(d.texts.begin(), d.texts.end(), "404"), d.texts.end());
  EXPECT_NE(std::find(d.fills.begin(), d.fills.end(), Paint(theme().error().withOpacity(0.12))), d.fills.end());
  json.click("httpResponse.raw");
  EXPECT_EQ(shownBody(json), "{\"b\":1,\"a\":2}");

  // Neither JSON nor a status code, and the flag is false: the raw switch, the code and the copy
  // button are all left out.
  Harness plain(AnyView(AppHTTPResponseView{{std::nullopt, "  plain text  "}, "Probe", false, 80}), {420, 400});
  plain.refresh();
  EXPECT_EQ(shownBody(plain), "plain text");
  EXPECT_EQ(plain.graph.findByIdentifier("httpResponse.raw"), nullptr);
  EXPECT_EQ(plain.graph.findByIdentifier("httpResponse.copy"), nullptr);
  EXPECT_EQ(plain.graph.findByIdentifier("httpResponse.code"), nullptr);

  // A body of white space alone counts as empty, so the placeholder takes the place of the body
  // node.
  Harness empty(AnyView(AppHTTPResponseView{{std::nullopt, " \n "}, std::nullopt, true, 80}), {420, 400});
  EXPECT_NE(empty.graph.findByIdentifier("httpResponse.empty"), nullptr);
  EXPECT_EQ(empty.graph.findByIdentifier("httpResponse.body"), nullptr);
}

TEST(ContentViews, HTTPResponseCopyRefusedByTheClipboardIsNotConfirmed) {
  // Reports every write as failed, so the button must keep its copy symbol and never show
  // "Copied".
  struct Refusing final : Clipboard {
    bool writeText(const std::string&) override { return false; }
    std::optional<std::string> readText() const override { return std::nullopt; }
  };
  CopyMessageButton::setClipboard(std::make_shared<Refusing>());
  Harness h(AnyView(AppHTTPResponseView{{200, "{}"}, std::nullopt, true, 80}), {420, 400});
  h.click("httpResponse.copy");
  EXPECT_EQ(h.drawn().symbols.front(), "doc.on.doc");
  const auto texts = h.drawn().texts;
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Copied"), texts.end());
  // The clipboard is static and outlives this test. If Refusing stayed in place, the copy in the
  // next test would be refused too. Only EXPECTs come before this line, and they do not leave the
  // function, so a failed check still reaches it.
  CopyMessageButton::setClipboard(nullptr);
}

TEST(ContentViews, HTTPResponseCopyConfirmsForTwoSeconds) {
  Harness h(AnyView(AppHTTPResponseView{{std::nullopt, std::nullopt}, std::nullopt, true, 80}), {420, 400});
  h.click("httpResponse.copy");
  auto& board = platform::pasteboard::Pasteboard::general();
  // With neither status nor body the view copies "-", although copyText() of an empty response is
  // an empty string.
  EXPECT_EQ(board.string(platform::pasteboard::Pasteboard::stringType), "-");
  EXPECT_EQ(h.drawn().symbols.front(), "checkmark");
  const auto texts = h.drawn().texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Copied"), texts.end());
  // The test moves the clock itself instead of waiting. At 1999 ms the checkmark is still up; one
  // more millisecond makes 2000 and the copy symbol is back. Each step is followed by a refresh
  // before the drawing is read.
  h.main.advance(std::chrono::milliseconds(1999));
  h.refresh();
  EXPECT_EQ(h.drawn().symbols.front(), "checkmark");
  h.main.advance(std::chrono::milliseconds(1));
  h.refresh();
  EXPECT_EQ(h.drawn().symbols.front(), "doc.on.doc");
}

}  // namespace
}  // namespace kivo::kivo_ui

// Surfaces: each style's fill in a known theme, the rounded background and outline, and the fill
// following a theme switch.

#include <gtest/gtest.h>

#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/DisplayList.hpp"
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
using test::StoreScope;
using test::themeOf;
using Kind = AppSurfaceStyle::Kind;

// A row sets either a fill or a material: the three glass kinds have no colour of their own and
// name a blur material, while the other kinds blend a theme colour and have no material. The next
// test relies on this split when it picks which payload to expect.
TEST(Surface, EachStyleFillsWithItsThemeRoleAtItsOpacity) {
  const UIThemePtr theme = themeOf(ThemeAppearanceKind::light, "112233");
  struct Case {
    Kind kind;
    std::optional<Color> fill;
    std::optional<ui_core::BlurMaterial> material;
  };
  const Case cases[] = {
      {Kind::glass, std::nullopt, ui_core::BlurMaterial::regular},
      {Kind::glassThick, std::nullopt, ui_core::BlurMaterial::thick},
      {Kind::glassUltraThick, std::nullopt, ui_core::BlurMaterial::ultraThick},
      {Kind::panel, theme->surface(), std::nullopt},
      {Kind::popover, theme->elevatedSurface().withOpacity(0.96), std::nullopt},
      {Kind::toolbar, theme->textSecondary().withOpacity(0.06), std::nullopt},
      {Kind::listRow, theme->textSecondary().withOpacity(0.05), std::nullopt},
      {Kind::listRowHover, theme->textSecondary().withOpacity(0.08), std::nullopt},
      {Kind::listRowSelected, theme->primary().withOpacity(0.12), std::nullopt},
      {Kind::subtle, theme->textSecondary().withOpacity(0.06), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(AppSurfaceStyle::of(c.kind).fill(*theme), c.fill);
    EXPECT_EQ(AppSurfaceStyle::of(c.kind).material(), c.material);
  }
  // Two kinds may share a look: both take the secondary text colour at 0.06, so a change to one of
  // them has to be made to the other, or this line fails.
  EXPECT_EQ(AppSurfaceStyle::of(Kind::subtle).fill(*theme), AppSurfaceStyle::of(Kind::toolbar).fill(*theme));
  // A translucent colour of the caller keeps exactly its own opacity.
  EXPECT_EQ(AppSurfaceStyle::custom(hex("FF0000", 0.3)).fill(*theme), hex("FF0000", 0.3));
  EXPECT_EQ(AppSurfaceStyle::custom(hex("FF0000", 0.3)).material(), std::nullopt);
}

TEST(Surface, TheBackgroundAndOutlineTakeTheContentsFrameAndTheFillFollowsTheTheme) {
  platform::async::ScopedMainActor main;
  StoreScope first(themeOf(ThemeAppearanceKind::light, "112233"));
  struct Case {
    AppSurfaceStyle style;
    double radius;
    std::optional<Color> border;
    double lineWidth;
  };
  const Case cases[] = {
      {AppSurfaceStyle::of(Kind::listRowSelected), 8, hex("00FF00"), 2},
      {AppSurfaceStyle::of(Kind::panel), 0, std::nullopt, 2},  // no colour: no outline, whatever the width
      {AppSurfaceStyle::of(Kind::glassThick), 12, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.style.kind));
    // The identifier sits on the text, inside the padding of 6. That lets the test find the text
    // itself and measure how far the surface reaches beyond it.
    ui_core::ViewGraph graph(
        appSurface(ui_core::Text("Row").accessibilityIdentifier("content").padding(6), c.style, c.radius, c.border, c.lineWidth));
    graph.layout({300, 100});
    const ui_core::Node* text = graph.findByIdentifier("content");
    ASSERT_TRUE(text);
    // The walk goes up from the text to the background node around it. Child 0 of that node is the
    // padded content and child 1 is the surface drawn behind it, an order that the lookups below
    // depend on.
    const ui_core::Node* background = ancestor(text, ui_core::NodeKind::background);
    ASSERT_TRUE(background);
    const ui_core::Node& fill = *background->children.at(1);
    EXPECT_EQ(fill.frame(), background->children.at(0)->frame());  // the padding lies inside
    EXPECT_DOUBLE_EQ(text->frame().minX() - fill.frame().minX(), 6);
    const ui_core::ShapeOutline outline = ui_core::ShapeOutline::roundedRectangle(c.radius);
    // The style's material decides the payload: a material spec for glass, a shape spec for the
    // rest. The fill is dereferenced in the second branch alone, since a glass style returns no
    // colour there.
    if (c.style.material()) {
      ASSERT_TRUE(fill.payloadAs<ui_core::MaterialSpec>());
      EXPECT_EQ(fill.payloadAs<ui_core::MaterialSpec>()->material, *c.style.material());
      EXPECT_EQ(fill.payloadAs<ui_core::MaterialSpec>()->outline, outline);
    } else {
      ASSERT_TRUE(fill.payloadAs<ui_core::ShapeSpec>());
      EXPECT_EQ(fill.payloadAs<ui_core::ShapeSpec>()->outline, outline);
      EXPECT_EQ(fill.payloadAs<ui_core::ShapeSpec>()->fill, ui_core::Paint(*c.style.fill(*KivoUIThemeStore::current())));
    }
    const ui_core::Node* overlay = ancestor(text, ui_core::NodeKind::overlay);
    // An overlay must exist exactly when the row has a border colour. The panel row has a line
    // width of 2 but no colour, so a stroke built from the width alone would fail here.
    ASSERT_EQ(overlay != nullptr, c.border.has_value());
    if (overlay) {
      const auto* stroke = overlay->children.at(1)->payloadAs<ui_core::ShapeSpec>();
      ASSERT_TRUE(stroke);
      ASSERT_TRUE(stroke->stroke);
      EXPECT_EQ(stroke->stroke->paint, ui_core::Paint(*c.border));
      EXPECT_EQ(stroke->fill, std::nullopt);
      EXPECT_EQ(stroke->stroke->style.lineWidth, c.lineWidth);
      EXPECT_FALSE(stroke->stroke->inside);  // centred on the edge: half the width lies outside
      EXPECT_EQ(overlay->children.at(1)->frame(), fill.frame());
    }
    // The selected list row goes on to the theme switch because its fill derives from the primary
    // colour, which the next theme changes. The other rows end here.
    if (c.style.kind != Kind::listRowSelected) continue;
    // A new theme in the store redraws the fill in its colours.
    const UIThemePtr next = themeOf(ThemeAppearanceKind::dark, "AA3300");
    // The two primaries have to differ, or a fill left over from the first theme would pass the
    // last check unnoticed.
    ASSERT_NE(next->primary(), KivoUIThemeStore::current()->primary());
    StoreScope second(next);
    // The queued main-actor work runs first, then the graph updates, then it is laid out again.
    // The background is looked up afresh afterwards, because an update may replace the nodes found
    // earlier.
    main.runUntilIdle();
    graph.update();
    graph.layout({300, 100});
    const ui_core::Node* redrawn = ancestor(graph.findByIdentifier("content"), ui_core::NodeKind::background);
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(redrawn->children.at(1)->payloadAs<ui_core::ShapeSpec>()->fill, ui_core::Paint(next->primary().withOpacity(0.12)));
  }
}

// Glass takes the tint of the theme's scheme, not the window's: a dark theme's glass is dark in a
// light window, a light theme's light in a dark one; a theme switch retints it.
TEST(Surface, GlassFollowsTheThemesSchemeNotTheWindows) {
  platform::async::ScopedMainActor main;
  // The default theme in a dark and in a light chrome theme.
  const auto made = [](ThemeAppearanceKind kind) -> UIThemePtr {
    // The scope lasts for the length of the call, so the theme is built while the chosen
    // appearance is active and is used after that appearance has gone.
    const test::ActiveThemeScope active(kind);
    return std::make_shared<KivoDefaultTheme>();
  };
  const UIThemePtr themes[] = {made(ThemeAppearanceKind::dark), made(ThemeAppearanceKind::light)};
  ASSERT_NE(preferredColorScheme(*themes[0]), preferredColorScheme(*themes[1]));
  for (const UIThemePtr& theme : themes) {
    const ui_core::ColorScheme themeScheme = preferredColorScheme(*theme);
    // The window gets the opposite of the theme's scheme. With a dark theme the window is light,
    // so glass that took its tint from the environment would report light where dark is expected.
    const ui_core::ColorScheme window = themeScheme == ui_core::ColorScheme::dark ? ui_core::ColorScheme::light : ui_core::ColorScheme::dark;
    SCOPED_TRACE(int(themeScheme));
    ui_core::EnvironmentValues environment;
    environment.colorScheme = window;
    StoreScope first(theme);
    ui_core::ViewGraph graph(appSurface(ui_core::Text("Tab").padding(6), AppSurfaceStyle::of(Kind::glassUltraThick), 8, std::nullopt, 1),
                             environment);
    // Brings the graph up to date and returns the scheme of each material in the display list.
    // Comparing whole vectors also checks that exactly one material is drawn and that its scheme
    // is set.
    const auto shown = [&] {
      main.runUntilIdle();
      graph.update();
      graph.layout({300, 100});
      std::vector<std::optional<ui_core::ColorScheme>> schemes;
      for (const auto& item : graph.displayList().items)
        if (item.kind == ui_core::DisplayItem::Kind::material) schemes.push_back(item.materialScheme);
      return schemes;
    };
    EXPECT_EQ(shown(), (std::vector<std::optional<ui_core::ColorScheme>>{themeScheme}));
    // With two schemes in play, the other theme's scheme equals the window's. For the dark theme
    // the sequence is dark, then light, while the environment stays unchanged, so the change can
    // come from the theme switch alone.
    StoreScope second(themes[0] == theme ? themes[1] : themes[0]);
    EXPECT_EQ(shown(), (std::vector<std::optional<ui_core::ColorScheme>>{window}));
  }
}

}  // namespace
}  // namespace kivo::kivo_ui

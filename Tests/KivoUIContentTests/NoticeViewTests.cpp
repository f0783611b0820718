// Status banners, loading overlays, the drop overlay and the error icon.

#include <gtest/gtest.h>

#include "ContentTestSupport.hpp"
#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Content/AppLoadingOverlay.hpp"
#include "KivoUI/Content/AppStatusBanner.hpp"
#include "KivoUI/Content/DropOverlayCard.hpp"
#include "KivoUI/Content/ErrorIconView.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using namespace content_test;

// Counts the node itself and everything below it, going by accessibility role, so a spinner is
// found however deeply it is nested and whatever view drew it.
int spinners(const Node& node) {
  int found = node.accessibility.role == AccessibilityRole::progressIndicator ? 1 : 0;
  for (const auto& child : node.children) found += spinners(*child);
  return found;
}

TEST(NoticeViews, StatusBannerKindsShareTheFillAndTintTheOutline) {
  using Kind = AppStatusBanner::Kind;
  struct Case {
    Kind kind;
    std::vector<std::string> symbols;
    Color outline;
  };
  // loading and info share the info colour, so the outline cannot tell them apart; the empty
  // symbol list together with the spinner count does.
  const Case cases[] = {{Kind::loading, {}, theme().info()},
                        {Kind::success, {"checkmark.circle.fill"}, theme().success()},
                        {Kind::warning, {"exclamationmark.triangle.fill"}, theme().warning()},
                        {Kind::error, {"xmark.octagon.fill"}, theme().error()},
                        {Kind::info, {"info.circle.fill"}, theme().info()}};
  for (const auto& c : cases) {
    Harness h(AnyView(AppStatusBanner{c.kind, ContentText::verbatim("Saved"), ContentText::verbatim("All changes are on disk")})
                  .accessibilityIdentifier("banner"),
              {400, 200});
    const Drawn d = h.drawn();
    EXPECT_EQ(d.symbols, c.symbols) << int(c.kind);
    EXPECT_EQ(spinners(h.graph.root()), c.kind == Kind::loading ? 1 : 0);
    // Comparing the whole list also proves that the outline is the one stroke drawn; a second
    // border would fail here even in the right colour.
    EXPECT_EQ(d.strokes, std::vector<Paint>{Paint(c.outline.withOpacity(0.18))});
    // The expected fill does not depend on the case: the kind may tint the outline but must leave
    // the surface alone.
    EXPECT_EQ(d.fills.back(), Paint(theme().elevatedSurface().withOpacity(0.86)));
    EXPECT_EQ(h.graph.findByIdentifier("banner")->frame().width, 400);  // the spacer takes the width offered
  }
}

// Both banners draw the same title string, so the drawn text cannot show whether it is meant for
// lookup. The isLocalizedKey flag on the text node is what separates a verbatim title from a key.
// The first banner also has no detail, which must leave one text rather than an empty second one.
TEST(NoticeViews, StatusBannerTextsAndTheirLookup) {
  Harness titled(AnyView(AppStatusBanner{AppStatusBanner::Kind::info, ContentText::verbatim("toast.saved"), std::nullopt}));
  EXPECT_EQ(titled.drawn().texts, std::vector<std::string>{"toast.saved"});
  EXPECT_FALSE(firstPayload<TextSpec>(&titled.graph.root())->isLocalizedKey);  // shown as written
  Harness keyed(AnyView(AppStatusBanner{AppStatusBanner::Kind::info, ContentText::key("toast.saved"), ContentText::key("toast.detail")}));
  EXPECT_EQ(keyed.drawn().texts, (std::vector<std::string>{"toast.saved", "toast.detail"}));
  EXPECT_TRUE(firstPayload<TextSpec>(&keyed.graph.root())->isLocalizedKey);
}

TEST(NoticeViews, LoadingOverlayCentresTheSpinnerAtItsScale) {
  using Size = AppLoadingOverlay::Size;
  // Without a message the overlay draws no text at all, yet it still takes the full 300 by 200 it
  // is offered, whatever the size of its spinner.
  for (const auto& [size, scale] : {std::pair{Size::small, 0.8}, std::pair{Size::medium, 1.0}, std::pair{Size::large, 1.5}}) {
    Harness h(AnyView(AppLoadingOverlay{std::nullopt, size}), {300, 200});
    EXPECT_TRUE(h.drawn().texts.empty());
    EXPECT_EQ(h.drawn().of(Effect::Kind::scale).front().x, scale);
    EXPECT_EQ(h.graph.root().frame().size(), (ui_core::Size{300, 200}));
  }
  // The largest size is used here because its 1.5 scale would show up in the frame if scaling took
  // part in layout. The expected centre, 150 and 100, is half of the 300 by 200 area.
  Harness alone(AnyView(AppLoadingOverlay{std::nullopt, Size::large}), {300, 200});
  const Node* spinner =
      findNode(alone.graph.root(), [](const Node& node) { return node.accessibility.role == AccessibilityRole::progressIndicator; });
  ASSERT_TRUE(spinner);
  // Its layout size stays the natural one; only the drawing grows.
  EXPECT_EQ(spinner->frame().width, ActivitySpinner::naturalSize);
  EXPECT_EQ(spinner->frame().midX(), 150);
  EXPECT_EQ(spinner->frame().midY(), 100);

  Harness messaged(AnyView(AppLoadingOverlay{"loading.models", Size::medium}), {300, 200});
  EXPECT_EQ(messaged.drawn().texts, std::vector<std::string>{"loading.models"});
  EXPECT_EQ(messaged.drawn().spacings.front(), 16);
}

TEST(NoticeViews, DropOverlayPassesClicksThroughAndDashesTheAreaEdge) {
  int clicks = 0;
  // The button is stretched over the whole area, so it lies beneath any point of the overlay. A
  // click aimed at the overlay can raise the counter only if the overlay lets it through.
  Harness h(ZStack({Button(Text("Beneath"), [&] { ++clicks; }).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}),
                    AnyView(DropOverlayCard{"tray.and.arrow.down", "drop.title", "drop.subtitle"}).accessibilityIdentifier("overlay")}),
            {400, 300});
  h.click("overlay");
  EXPECT_EQ(clicks, 1);
  const Drawn d = h.drawn();
  EXPECT_EQ(d.symbols, std::vector<std::string>{"tray.and.arrow.down"});
  // The order matters: the stack draws its first child first, so the button's text comes before
  // the overlay's.
  EXPECT_EQ(d.texts, (std::vector<std::string>{"Beneath", "drop.title", "drop.subtitle"}));
  // The dashed line runs round the whole area, not the card.
  const Node* dashed = findNode(h.graph.root(), [](const Node& node) {
    // The dash pattern identifies the line, as a solid stroke elsewhere in the overlay must not be
    // picked up. get_if gives null for nodes with another payload, which lets the search visit
    // every kind of node.
    const auto* shape = std::get_if<ShapeSpec>(&node.payload);
    return shape && shape->stroke && !shape->stroke->style.dash.empty();
  });
  ASSERT_TRUE(dashed);
  const auto& shape = std::get<ShapeSpec>(dashed->payload);
  // Ten points drawn, then eight left open.
  EXPECT_EQ(shape.stroke->style.dash, (std::vector<double>{10, 8}));
  EXPECT_EQ(shape.stroke->style.lineWidth, 2);
  EXPECT_EQ(shape.stroke->paint, Paint(theme().primary().withOpacity(0.35)));
  EXPECT_EQ(dashed->frame().size(), (ui_core::Size{400, 300}));
}

// Size and weight must reach the symbol's font unchanged, while name and colour are fixed by the
// view.
TEST(NoticeViews, ErrorIconIsTheErrorTriangle) {
  Harness h(AnyView(ErrorIconView{22, FontWeight::semibold}));
  const auto* symbol = firstPayload<SymbolSpec>(&h.graph.root());
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->name, "exclamationmark.triangle.fill");
  EXPECT_EQ(symbol->font, Font::system(22, FontWeight::semibold));
  EXPECT_EQ(symbol->color, theme().error());
}

}  // namespace
}  // namespace kivo::kivo_ui

// Info, metadata and sidebar rows, the sheet header and the chat avatars.

#include <gtest/gtest.h>

#include "ContentTestSupport.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Content/AppInfoRow.hpp"
#include "KivoUI/Content/AppMetadataCard.hpp"
#include "KivoUI/Content/AppSheetIconHeader.hpp"
#include "KivoUI/Content/AppSidebarRow.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Content/ChatAvatarView.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using namespace content_test;

// Has to stay long enough to wrap at a row width of 220, since the height check in the info row
// test depends on it.
const std::string longText =
    "A description long enough to wrap onto several lines in a narrow row, so the row grows downwards.";

const Node* byId(const Harness& h, const char* identifier) { return h.graph.findByIdentifier(identifier); }

TEST(RowViews, InfoRowTintAndTopAlignment) {
  // The row gets no tint, so the symbol must fall back to the accent colour. The width of 220 is
  // what forces the long detail to wrap.
  Harness h(AnyView(AppInfoRow{"lock.shield", ContentText::verbatim("Keys stay local"), ContentText::verbatim(longText), std::nullopt})
                .accessibilityIdentifier("row"),
            {220, 400});
  const auto* symbol = firstPayload<SymbolSpec>(&h.graph.root());
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->color, AppTheme::Colors::accent().light);
  const Node* row = byId(h, "row");
  // The square is the frame around the symbol, not the symbol node itself, whose own size may
  // differ; that is why the checks below go through the icon's parent.
  const Node* icon = findNode(*row, [](const Node& node) { return std::holds_alternative<SymbolSpec>(node.payload); });
  // The symbol's 28-point square stays at the top (below the 4-point inset) while the text wraps.
  EXPECT_EQ(icon->parent->frame().size(), (ui_core::Size{28, 28}));
  EXPECT_EQ(icon->parent->frame().minY(), row->frame().minY() + 4);
  // The icon square and its two 4-point insets make 36, so a height above 56 can only come from
  // the wrapped text.
  EXPECT_GT(row->frame().height, 28 + 8 + 20);
  EXPECT_EQ(row->frame().width, 220);

  // A given tint replaces the accent colour, and a title passed as a key stays marked for lookup.
  Harness tinted(AnyView(AppInfoRow{"lock", ContentText::key("info.title"), ContentText::key("info.detail"), Color{1, 0, 0, 1}}));
  EXPECT_EQ(firstPayload<SymbolSpec>(&tinted.graph.root())->color, (Color{1, 0, 0, 1}));
  EXPECT_TRUE(firstPayload<TextSpec>(&tinted.graph.root())->isLocalizedKey);
}

TEST(RowViews, MetadataRowsKeepTheirColumns) {
  // Builds a row with a label column of 112 whose value is a plain rectangle. The rectangle has a
  // fixed height but no width, so its left edge marks where the value column begins, and its
  // identifier is the row's with ".value" added.
  auto row = [](const char* id, std::string title, std::string image, double valueHeight) {
    return AnyView(AppMetadataRow{std::move(title), std::move(image), 112,
                                  Rectangle(Color{0, 0, 1, 1}).frame(std::nullopt, valueHeight).accessibilityIdentifier(std::string(id) + ".value")})
        .accessibilityIdentifier(id);
  };
  // The two rows differ in what could shift the columns: one has an icon and a tall value, the
  // other an empty image name and a label too wide for its column. Equal value positions show that
  // the icon's 20 points are kept even without an icon.
  Harness h(AnyView(AppMetadataCard{12, VStack({row("tall", "Tool", "wrench", 80),
                                                row("wrapped", "A label far wider than its column", "", 10)},
                                               {.spacing = 0})})
                .accessibilityIdentifier("card"),
            {400, 400});
  for (const char* id : {"tall", "wrapped"}) {
    const Node* value = byId(h, (std::string(id) + ".value").c_str());
    // Inset 12 + icon 20 + 10 + label 112 + 10: the value column starts at the same place.
    EXPECT_EQ(value->frame().minX(), byId(h, id)->frame().minX() + 164) << id;
    EXPECT_EQ(value->frame().minY(), byId(h, id)->frame().minY() + 10) << id;
  }
  const Node* tall = byId(h, "tall");
  const Node* label = findNode(*tall, [](const Node& node) { return std::holds_alternative<TextSpec>(node.payload); });
  EXPECT_EQ(label->frame().minY(), tall->frame().minY() + 10);  // level with the value's top, not centred on it
  const Node* wrapped = findNode(*byId(h, "wrapped"), [](const Node& node) { return std::holds_alternative<TextSpec>(node.payload); });
  // The label is held to its column and grows downwards instead of pushing the value to the right.
  EXPECT_LE(wrapped->frame().width, 112);
  EXPECT_GT(wrapped->frame().height, 20);  // two lines at least
  // The card adds no padding: the first row starts at its top edge.
  EXPECT_EQ(tall->frame().minY(), byId(h, "card")->frame().minY());
  // The card draws no shadow, neither its own nor one from its rows.
  EXPECT_TRUE(h.drawn().of(Effect::Kind::shadow).empty());
}

TEST(RowViews, SidebarRowStates) {
  struct Case {
    bool selected;
    bool reduced;
    Color hoveredFill;
    double hoveredScale;
  };
  // The third case shows that reduced motion removes the scaling alone: the fill still changes on
  // hover, as it does in the first case.
  const Case cases[] = {{false, false, theme().textSecondaryFill8(), 1.004},
                        {true, false, theme().primaryFill12(), 1.004},  // selection keeps its fill, only the scale reacts
                        {false, true, theme().textSecondaryFill8(), 1.0}};
  for (const auto& c : cases) {
    EnvironmentValues environment;
    environment.motionPreference.reduceMotion = c.reduced;
    Harness h(AnyView(AppSidebarRow{"Conversations", "bubble.left", std::nullopt, c.selected, nullptr, Text("12")}).accessibilityIdentifier("row"),
              {240, 100}, environment);
    // Read before the pointer arrives, to fix the resting state: an unselected row still draws a
    // fill, but a clear one. The row's fill is the first one drawn, so front() finds it both here
    // and after the hover.
    EXPECT_EQ(h.drawn().fills.front(), Paint(c.selected ? theme().primaryFill12() : clearColor));
    EXPECT_EQ(byId(h, "row")->frame().width, 240);
    h.hover("row");
    EXPECT_EQ(h.drawn().fills.front(), Paint(c.hoveredFill));
    EXPECT_EQ(h.drawn().of(Effect::Kind::scale).front().x, c.hoveredScale);
    h.click("row");  // without an action: nothing happens
    // Selection shows in the title's weight as well as in the fill, and neither the hover nor the
    // click before this may alter it.
    EXPECT_EQ(firstPayload<TextSpec>(&h.graph.root())->font.weight, c.selected ? FontWeight::semibold : FontWeight::regular);
  }
}

TEST(RowViews, SidebarRowTitleStartsAfterTheSymbolColumn) {
  // Without a symbol the title starts at 12, so no empty column is kept for it; with one it moves
  // 20 points to 32. This differs from the metadata rows, which keep the icon column.
  for (const auto& [image, start] : {std::pair{std::optional<std::string>(), 12.0}, std::pair{std::optional<std::string>("star"), 32.0}}) {
    int clicks = 0;
    Harness h(AnyView(AppSidebarRow{"Starred", image, Color{1, 0, 0, 1}, false, [&] { ++clicks; }, nullptr}).accessibilityIdentifier("row"),
              {240, 100});
    const Node* title = findNode(h.graph.root(), [](const Node& node) { return std::holds_alternative<TextSpec>(node.payload); });
    EXPECT_EQ(title->frame().minX(), start);
    // A long title has to stay on one line, otherwise the rows of a sidebar would differ in
    // height.
    EXPECT_EQ(std::get<TextSpec>(title->payload).lineLimit, 1);
    h.click("row");
    EXPECT_EQ(clicks, 1);
  }
}

TEST(RowViews, SheetHeaderBadgeAndTitleRow) {
  // With no title the header is as large as its badge, 120 by 120, and does not spread over the
  // 400 points offered. With a title, below, it takes the full width.
  Harness bare(AnyView(AppSheetIconHeader{"key.fill", std::nullopt, std::nullopt}).accessibilityIdentifier("header"), {400, 400});
  EXPECT_EQ(byId(bare, "header")->frame().size(), (ui_core::Size{120, 120}));
  // std::get throws if the first fill is not a linear gradient, so a plain colour fails the test
  // here.
  const auto disc = std::get<LinearGradient>(bare.drawn().fills.front());
  const Color accent = AppTheme::Colors::accent().light;
  EXPECT_EQ(disc.colors, (std::vector<Color>{accent.withOpacity(0.16), theme().primarySecondary().withOpacity(0.1)}));

  Harness titled(AnyView(AppSheetIconHeader{"key.fill", ContentText::verbatim("settings.title"), Color{0, 1, 0, 1}}).accessibilityIdentifier("header"),
                 {400, 400});
  const Node* header = byId(titled, "header");
  EXPECT_EQ(header->frame().width, 400);
  const Node* title = findNode(*header, [](const Node& node) { return std::holds_alternative<TextSpec>(node.payload); });
  EXPECT_EQ(std::get<TextSpec>(title->payload).text, "settings.title");
  EXPECT_FALSE(std::get<TextSpec>(title->payload).isLocalizedKey);
  // The title may be wrapped in other nodes, so the search climbs to the nearest horizontal stack,
  // which is the title row. It ends at null when the root is passed, hence the assertion before
  // the row is used.
  const Node* row = title->parent;
  while (row && row->kind != NodeKind::hstack) row = row->parent;
  ASSERT_TRUE(row);
  EXPECT_EQ(row->frame().minX(), header->frame().minX());  // from the leading edge, not under the badge
  // The badge takes 120 points, as the bare header shows, so 128 leaves a gap of 8 above the title
  // row.
  EXPECT_EQ(row->frame().minY(), header->frame().minY() + 128);
  // The given tint takes the accent's place in the gradient and gets the same 0.16 opacity.
  EXPECT_EQ(std::get<LinearGradient>(titled.drawn().fills.front()).colors.front(), (Color{0, 1, 0, 0.16}));
}

TEST(RowViews, ChatAvatarPresets) {
  // The system avatar takes the grey of the appearance at its first use and keeps it.
  ActiveChromeTheme::setCurrent(std::make_shared<KivoFallbackChromeTheme>());
  ResolvedSystemColorScheme::setCurrent(ColorScheme::light);
  struct Case {
    ChatAvatarKind kind;
    const char* symbol;
    const char* hex;
    double background;
  };
  const Case cases[] = {{ChatAvatarKind::assistant, "cpu", "7C6FFF", 0.1},
                        {ChatAvatarKind::user, "person.fill", "0A84FF", 0.1},
                        {ChatAvatarKind::tool, "gearshape.2.fill", "98989E", 0.1},
                        {ChatAvatarKind::status, "sparkles", "FF9F0A", 0.12},
                        {ChatAvatarKind::error, "exclamationmark.triangle.fill", "FF453A", 0.12},
                        {ChatAvatarKind::system, "bolt.shield.fill", "6B6B7B", 0.1}};
  for (const auto& c : cases) {
    const AppAvatar& avatar = AvatarView::of(c.kind);
    EXPECT_EQ(avatar.systemImage, c.symbol);
    EXPECT_EQ(avatar.tint, colorFromHex(c.hex)) << c.symbol;
    // The background is the tint itself made fainter: 0.12 for status and error, 0.1 for the other
    // kinds.
    EXPECT_EQ(avatar.backgroundTint, colorFromHex(c.hex).withOpacity(c.background)) << c.symbol;
    EXPECT_EQ(avatar.size, 24);
  }
  // Asking again under the dark scheme must still give the light grey, which proves that the
  // colour is not resolved anew on each call. The scheme is put back to light afterwards, because
  // later tests in the process share it.
  ResolvedSystemColorScheme::setCurrent(ColorScheme::dark);
  EXPECT_EQ(AvatarView::system().tint, colorFromHex("6B6B7B"));
  ResolvedSystemColorScheme::setCurrent(ColorScheme::light);

  // Another kind is another avatar: the hover of the old one does not carry over.
  auto kind = std::make_shared<ChatAvatarKind>(ChatAvatarKind::user);
  // Equality compares the pointers, not the kinds behind them, so a root holding a new pointer
  // counts as changed. Both roots have this same type, which leaves the avatar's kind as the thing
  // that has to separate the old hover state from the new view.
  struct Shown {
    std::shared_ptr<ChatAvatarKind> kind;
    bool operator==(const Shown& other) const { return kind.get() == other.kind.get(); }
    AnyView body() const { return AnyView(ChatAvatarView{*kind}).accessibilityIdentifier("avatar"); }
  };
  Harness h(AnyView(Shown{kind}), {100, 100});
  h.hover("avatar");
  EXPECT_EQ(h.drawn().of(Effect::Kind::brightness).front().x, 0.08);
  // The root is replaced while the old avatar is still hovered, and the test sends no pointer
  // event in between. The brightness of 0 below therefore comes from fresh state, not from the
  // pointer leaving.
  h.graph.setRoot(AnyView(Shown{std::make_shared<ChatAvatarKind>(ChatAvatarKind::tool)}));
  h.refresh();
  EXPECT_EQ(h.drawn().symbols, std::vector<std::string>{"gearshape.2.fill"});
  EXPECT_EQ(h.drawn().of(Effect::Kind::brightness).front().x, 0);
}

}  // namespace
}  // namespace kivo::kivo_ui

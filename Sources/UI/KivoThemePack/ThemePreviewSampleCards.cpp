/*
 * Builds the four cards that show a theme in use: type and buttons, accent swatches, controls, and
 * list rows with status chips. The record's palette is resolved once into plain colours, and small
 * builders turn those into views that card() frames alike. The samples are drawn rather than live:
 * buttons and rows have no actions, and their values are fixed. The colours passed around here
 * come from the previewed record, not from the applied UI theme, so a theme can be judged before
 * it is used. The cards are returned without a fixed height, which is left to the caller.
 */
#include "KivoThemePack/KivoPaletteChromeTheme.hpp"
#include "KivoThemePack/KivoThemePackLocalization.hpp"
#include "KivoThemePack/ThemeSettingsPage.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_theme_pack {

using namespace ui_core;
namespace typography = kivo_ui::AppTypography;

namespace {

// The lookup runs on each call, so the strings follow the locale in force when the cards are
// built.
std::string text(std::string_view key) { return KivoThemePackLocalization::string(key, localization_kit::Locale::current()); }

// The sample's palette, resolved for the application's appearance.
struct Palette {
  // onAccent is worked out here rather than copied from the record: readableTextColor() gets the
  // accent and the palette's dark text, and its answer labels the button that is filled with
  // accentPrimary.
  explicit Palette(const provider_theme::KivoThemePalette& p)
      : accentPrimary(p.accentPrimary.color()), accentSecondary(p.accentSecondary.color()),
        backgroundMedium(p.backgroundMedium.color()), backgroundLight(p.backgroundLight.color()),
        textPrimary(p.textPrimary.color()), textSecondary(p.textSecondary.color()),
        onAccent(kivo_ui::readableTextColor(accentPrimary, paletteDarkText(p))) {}
  // Members are initialised in this order, whatever the constructor's list says. accentPrimary
  // must stay ahead of onAccent, whose initialiser reads it.
  Color accentPrimary, accentSecondary, backgroundMedium, backgroundLight, textPrimary, textSecondary, onAccent;
};

const Font caption2Medium = Font::system(TextStyle::caption2, FontWeight::medium);

// title is a localization key, while symbol is passed on as it is. The content views are moved in
// below the title row.
AnyView card(const Palette& palette, std::string_view title, std::string symbol, std::vector<AnyView> content) {
  std::vector<AnyView> rows{HStack({Symbol(std::move(symbol)).font(typography::captionMedium).foregroundColor(palette.accentPrimary),
                                    Text(text(title)).font(typography::captionMedium).foregroundColor(palette.textPrimary)},
                                   {.spacing = 7})};
  for (auto& view : content) rows.push_back(std::move(view));
  // Takes up the spare height when a caller fixes the card's height, as the wide preview does with
  // 200, so the rows stay together at the top.
  rows.push_back(Spacer(0));
  const auto outline = ShapeOutline::roundedRectangle(10);
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 12})
      .padding(16)
      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})
      .background(ColorView(palette.backgroundMedium.withOpacity(0.72)))
      .overlay(StrokeBorder(outline, palette.textSecondary.withOpacity(0.14)))
      .clipShape(outline);
}

// A Text dressed as a button, without an action. The caller picks both colours and has to keep the
// pair readable; nothing is adjusted here.
AnyView sampleButton(std::string_view title, Color foreground, Color background) {
  return Text(text(title))
      .font(caption2Medium)
      .foregroundColor(foreground)
      .lineLimit(1)
      .padding(EdgeInsets{7, 12, 7, 12})
      .background(ColorView(background))
      .clipShape(ShapeOutline::roundedRectangle(8));
}

AnyView swatch(const Palette& palette, std::string_view label, Color color) {
  return VStack({RoundedRectangle(8, color).frame(44.0, 28.0),
                 Text(text(label)).font(typography::caption2).foregroundColor(palette.textSecondary)},
                {.spacing = 6});
}

// A bar filled to `fraction`, as a linear progress indicator or a slider's track draws it.
AnyView track(double fraction, Color tint, Color rail, double height) {
  // The filled width depends on the width the layout grants, which is known only inside the
  // reader: at a width of 200, a fraction of 0.68 gives a tint 136 wide over the rail. fraction is
  // not clamped, so callers keep it between 0 and 1. The reader is at least 16 high, so a bar of 4
  // sits in a row of 16.
  return GeometryReader([fraction, tint, rail, height](Size size) {
    return ZStack({Capsule(rail).frame(std::nullopt, height),
                   Capsule(tint).frame(size.width * fraction, height)},
                  Alignment::leading());
  }).frame(std::nullopt, std::max(height, 16.0));
}

// title is shown word for word, which suits branch names, but subtitle is a localization key.
// active changes the icon's colour, the mark and the background together.
AnyView sampleRow(const Palette& palette, std::string title, std::string_view subtitle, bool active) {
  return HStack({Symbol("arrow.triangle.branch").font(caption2Medium).foregroundColor(active ? palette.accentPrimary : palette.textSecondary),
                 VStack({Text(std::move(title)).font(caption2Medium).foregroundColor(palette.textPrimary),
                         Text(text(subtitle)).font(typography::caption2).foregroundColor(palette.textSecondary)},
                        {.alignment = HorizontalAlignment::leading, .spacing = 2}),
                 Spacer(0),
                 Symbol(active ? "checkmark.circle.fill" : "circle")
                     .font(typography::caption2)
                     .foregroundColor(active ? palette.accentPrimary : palette.textSecondary.withOpacity(0.6))},
                {.spacing = 8})
      .padding(EdgeInsets{7, 9, 7, 9})
      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
      .background(ColorView(active ? palette.accentPrimary.withOpacity(0.12) : palette.backgroundLight.withOpacity(0.55)))
      .clipShape(ShapeOutline::roundedRectangle(7));
}

// One colour does both jobs, at full strength for the label and at 0.14 opacity behind it.
AnyView chip(std::string_view title, Color color) {
  return Text(text(title))
      .font(caption2Medium)
      .foregroundColor(color)
      .padding(EdgeInsets{4, 8, 4, 8})
      .background(ColorView(color.withOpacity(0.14)))
      .clipShape(ShapeOutline::capsule());
}

}  // namespace

// Gives each view its position as identity, 0 to n - 1, for views that carry no id of their own.
// This suits lists with a fixed order; in one that is reordered, an identity would stay with the
// place, not the view.
AnyView indexedRows(std::vector<AnyView> views) {
  std::vector<std::size_t> positions(views.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  // The closure owns the views and returns a copy, so an index can be asked for more than once.
  return ForEach(
      positions, [](std::size_t i) { return static_cast<std::int64_t>(i); },
      [views = std::move(views)](std::size_t i) { return views[i]; });
}

std::vector<AnyView> themePreviewSampleCards(const provider_theme::KivoTheme& item) {
  const Palette p(item.palette);
  std::vector<AnyView> cards;
  cards.push_back(card(
      p, "Typography & Actions", "textformat",
      {VStack({Text(text("Primary Text")).font(Font::system(TextStyle::title3, FontWeight::semibold)).foregroundColor(p.textPrimary),
               Text(text("Secondary Text")).font(typography::subheadline).foregroundColor(p.textSecondary),
               Text(text("Theme Color & Elevation Preview")).font(typography::caption2).foregroundColor(p.textSecondary.withOpacity(0.75)),
               HStack({sampleButton("Primary Action", p.onAccent, p.accentPrimary),
                       sampleButton("Secondary Action", p.textPrimary, p.backgroundLight),
                       sampleButton("Tertiary Action", p.accentSecondary, p.accentSecondary.withOpacity(0.18))},
                      {.spacing = 8})},
              {.alignment = HorizontalAlignment::leading, .spacing = 8})}));
  // Four flexible columns put the four swatches in one row. The 68% label is plain text and has to
  // be changed together with the 0.68 given to track().
  cards.push_back(card(
      p, "Accent", "paintpalette",
      {LazyVGrid(std::vector<GridItem>(4, GridItem::flexible()),
                 indexedRows({swatch(p, "Primary Color", p.accentPrimary), swatch(p, "Secondary Color", p.accentSecondary),
                              swatch(p, "Background", p.backgroundMedium), swatch(p, "Elevated", p.backgroundLight)}),
                 10),
       HStack({Text(text("Surface Depth")).font(typography::caption2).foregroundColor(p.textSecondary),
               track(0.68, p.accentPrimary, p.textSecondary.withOpacity(0.2), 4),
               Text("68%").font(caption2Medium).foregroundColor(p.textPrimary)},
              {.spacing = 8})}));
  // A switch drawn in its on state: the knob of 18 with a padding of 2 on each side fills the
  // height of 22 and sits at the trailing end. The accessibility label and value describe the
  // drawing as a switch that is on.
  const AnyView toggle = HStack({Text(text("System Sync")).font(typography::caption).foregroundColor(p.textPrimary), Spacer(),
                                 ZStack({Capsule(p.accentPrimary), Circle(whiteColor).frame(18.0, 18.0).padding(2)},
                                        Alignment::trailing())
                                     .frame(38.0, 22.0)
                                     .accessibilityLabel(text("System Sync"))
                                     .accessibilityValue("1")});
  // The constant binding holds index 1, Comfortable, the same word as the density label above it.
  cards.push_back(card(
      p, "Controls", "slider.horizontal.3",
      {VStack({toggle,
               VStack({HStack({Text(text("Display Density")), Spacer(), Text(text("Comfortable"))})
                           .font(typography::caption2)
                           .foregroundColor(p.textSecondary),
                       track(0.68, p.accentPrimary, p.textSecondary.withOpacity(0.2), 4)},
                      {.alignment = HorizontalAlignment::leading, .spacing = 6}),
               AnyView(kivo_ui::AppSegmentedControl({text("Compact"), text("Comfortable"), text("Spacious")},
                                                    Binding<int>::constant(1), infinity, std::nullopt))
                   .foregroundColor(p.accentPrimary)},
              {.alignment = HorizontalAlignment::leading, .spacing = 12})}));
  cards.push_back(card(p, "Lists & Status", "list.bullet.rectangle",
                       {VStack({sampleRow(p, "main", "Workspace", true), sampleRow(p, "feature/preview", "3 Changes", false),
                                HStack({chip("Ready", p.accentPrimary), chip("3 Changes", p.accentSecondary), Spacer(0)},
                                       {.spacing = 8})},
                               {.spacing = 8})}));
  return cards;
}

}  // namespace kivo::kivo_theme_pack

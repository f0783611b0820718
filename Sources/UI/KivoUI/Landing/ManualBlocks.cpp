/*
 * Turns the values of the manual blocks into view trees: headers, bullet and numbered lists,
 * framed figures and their legends. Each body first fetches the theme, then builds its views from
 * it and keeps nothing between calls. The lists and the section header share the layouts below,
 * and the legend reuses the figure marker, so related blocks stay visually in step.
 */
#include "KivoUI/Landing/ManualBlocks.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// First-baseline alignment holds a dot or number beside the first line when the text wraps;
// centring would drop it to the middle of the paragraph.
const HStackOptions baselineRow{.alignment = VerticalAlignment::firstTextBaseline, .spacing = 9};
const VStackOptions leadingColumn{.alignment = HorizontalAlignment::leading, .spacing = 7};

// The width stays flexible while the height takes what the text needs, so long text wraps instead
// of being cut off when height is short.
AnyView wrappingText(const std::string& text, const KivoUITheme& theme) {
  return Text(text).font(AppTypography::subheadline).foregroundColor(theme.textPrimary()).fixedSize(false, true);
}

}  // namespace

AnyView ManualHeader::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  // The rule has no fixed width and so spans the column. Its top padding of 4 adds to the spacing
  // of 8, placing it 12 below the subtitle.
  return VStack({Text(title).font(Font::system(22, FontWeight::bold)).foregroundColor(theme->textPrimary()),
                 Text(subtitle).font(AppTypography::caption).foregroundColor(theme->textSecondary()),
                 Rectangle(theme->textPrimary().withOpacity(0.7)).frame(std::nullopt, 1.5).padding(EdgeSet::top, 4)},
                {.alignment = HorizontalAlignment::leading, .spacing = 8});
}

AnyView ManualSectionHeader::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  return VStack({HStack({Text(std::to_string(number))
                             .font(Font::system(14, FontWeight::semibold, FontDesign::monospaced))
                             .foregroundColor(theme->textSecondary()),
                         Text(title).font(Font::system(14, FontWeight::semibold)).foregroundColor(theme->textPrimary())},
                        baselineRow),
                 Rectangle(theme->divider()).frame(std::nullopt, 1.0)},
                leadingColumn);
}

AnyView ManualBulletList::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  std::vector<AnyView> rows;
  // The dot is centred in a 20-point column, as wide as the number column of the step list. With
  // the spacing of 9, the texts of both lists start 29 points in.
  for (const auto& item : items)
    rows.push_back(HStack({Circle(theme->textSecondary()).frame(4.0, 4.0).frame(20.0, std::nullopt), wrappingText(item.text, *theme)},
                          baselineRow)
                       .id(item.id));
  return VStack(std::move(rows), leadingColumn);
}

AnyView ManualStepList::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  std::vector<AnyView> rows;
  // The number comes from the position and the identity from the item: a step inserted at the
  // front becomes "1." and the old first one "2.", still under its own id. Trailing alignment
  // lines up the full stops of "9." and "10.".
  for (std::size_t i = 0; i < items.size(); ++i)
    rows.push_back(HStack({Text(std::to_string(i + 1) + ".")
                               .font(Font::system(13, FontWeight::regular, FontDesign::monospaced))
                               .foregroundColor(theme->textSecondary())
                               .frame(20.0, std::nullopt, Alignment::trailing()),
                           wrappingText(items[i].text, *theme)},
                          baselineRow)
                       .id(items[i].id));
  return VStack(std::move(rows), leadingColumn);
}

AnyView ManualFigure::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  // At 0.03 opacity this slightly lightens a dark appearance and slightly darkens a light one.
  const Color label = context.environment().colorScheme == ColorScheme::dark ? whiteColor : blackColor;
  const auto frame = ShapeOutline::roundedRectangle(8);
  // The order matters: padding and the full-width frame come before the background, so the tint
  // covers both instead of hugging the drawing. The border ignores hits, leaving the pointer to
  // the content beneath it.
  return VStack({content.padding(14)
                     .frame(FlexibleFrame{.maxWidth = infinity})
                     .background(Shape(frame, label.withOpacity(0.03)))
                     .overlay(StrokeBorder(frame, theme->divider()).allowsHitTesting(false)),
                 Text(caption).font(AppTypography::caption).foregroundColor(theme->textSecondary()).frame(FlexibleFrame{.maxWidth = infinity})},
                {.spacing = 8});
}

AnyView ManualFigureMarker::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  // The frame precedes the background, so the circle is sized by the diameter and not by the
  // digits.
  return Text(std::to_string(number))
      .font(Font::system(8, FontWeight::bold, FontDesign::monospaced))
      .foregroundColor(whiteColor)
      .frame(diameter, diameter)
      .background(Circle(theme->textSecondary()));
}

AnyView ManualFigureLegendItem::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  // The number is what ties this entry to a dot on the figure, so both must be given the same one.
  return HStack({AnyView(ManualFigureMarker{number}), Text(label).font(AppTypography::caption).foregroundColor(theme->textSecondary())},
                {.spacing = 5});
}

}  // namespace kivo::kivo_ui

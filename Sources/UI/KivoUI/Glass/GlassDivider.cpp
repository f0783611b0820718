/*
 * Builds four glass pieces: a fading hairline, a dark frosted cover, a titled card and a
 * label-value line. The first two are plain compositions that take their colours from constants
 * and the given opacity. The card and the line read the theme they carry, observe it, and let an
 * optional colour override the theme's. The card draws no plate itself but hands its finished
 * column to the standard card in the glass style.
 */
#include "KivoUI/Glass/GlassDivider.hpp"

#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView GlassDivider::body() const {
  // Only the height is fixed; the empty width leaves the line free to take what it is offered. The
  // middle stop is the brightest, so the line peaks at its centre.
  return Fill(LinearGradient{{clearColor, whiteColor.withOpacity(opacity), clearColor}, UnitPoint::leading(), UnitPoint::trailing()})
      .frame(std::nullopt, thickness);
}

AnyView appGlassOverlay(AnyView view, double opacity) {
  // The later layer lies in front, so the black dims the material as well as the view. With hit
  // testing off, the pointer still reaches the view underneath.
  return view.overlay(ZStack({Material(DesignTokens::Material::regular), ColorView(blackColor.withOpacity(opacity))}).allowsHitTesting(false));
}

AnyView GlassInfoCard::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& current = theme.wrappedValue();
  std::vector<AnyView> titles{Text(title).font(DesignTokens::Typography::subheadlineMedium).foregroundColor(current->textPrimary())};
  // Added only when present, so a card without a subtitle has a single line in its title column.
  if (subtitle) titles.push_back(Text(*subtitle).font(DesignTokens::Typography::caption).foregroundColor(current->textTertiary()));
  // The trailing spacer takes the spare width and keeps symbol and titles at the leading edge.
  AnyView header = HStack({Symbol(icon).foregroundColor(iconColor.value_or(current->primary())),
                           VStack(std::move(titles), {.alignment = HorizontalAlignment::leading, .spacing = 2}), Spacer()},
                          {.spacing = 4});
  AnyView column = VStack({header, VStack({content}, {.alignment = HorizontalAlignment::leading, .spacing = 4})},
                          {.alignment = HorizontalAlignment::leading, .spacing = 8});
  return AnyView(AppCard{.style = AppCardStyle::glass,
                         .cornerRadius = cornerRadius,
                         .padding = padding,
                         .showShadow = true,
                         .shadowIntensity = 1,
                         .borderIntensity = 0.08,
                         .content = column});
}

AnyView GlassKeyValueRow::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& current = theme.wrappedValue();
  const Font valueFont = Font::system(TextStyle::footnote, FontWeight::medium);
  AnyView valueView = (isValueSelectable ? SelectableText(value) : Text(value)).font(valueFont).foregroundColor(valueColor.value_or(current->textPrimary()));
  // Equal minimum and maximum pin the label column: at 100, a short label still takes 100 and a
  // long one wraps within it, so values in rows of the same width start at the same place. The
  // alignment keeps the label at the top of its column.
  return HStack({Text(label)
                     .font(DesignTokens::Typography::footnote)
                     .foregroundColor(current->textSecondary())
                     .lineLimit(std::nullopt)
                     .frame(FlexibleFrame{.minWidth = labelWidth, .maxWidth = labelWidth, .alignment = Alignment::topLeading()}),
                 LocalizedText(":").foregroundColor(current->textSecondary()), valueView, Spacer()},
                {.alignment = VerticalAlignment::top});
}

}  // namespace kivo::kivo_ui

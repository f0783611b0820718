/*
 * Presents one choice as a clickable card and builds the provider row on top of it. Hover state,
 * theme and motion setting come from one shared control reading; selection comes from the caller
 * and is never changed here. From these the body chooses mark, fill and border, wraps the result
 * in a button, and a click only runs the caller's action. The provider row just supplies text and
 * a fill colour.
 */
#include "KivoUI/Glass/GlassSelectionCard.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

GlassSelectionCard::Colors GlassSelectionCard::colors(const KivoUITheme& theme) const {
  const Color accent = checkmarkColor.value_or(theme.primary());
  // Each override stands alone. The provider row sets only the fill, so its mark and border still
  // fall back to the theme's primary; a card with only a check mark colour gets that colour for
  // the border and, at 0.15, for the fill.
  return {accent, selectedBackgroundColor.value_or(accent.withOpacity(0.15)), selectedBorderColor.value_or(accent)};
}

// Sets all three colours, so an earlier fill or border override does not survive in the copy; the
// original card is left as it was.
GlassSelectionCard GlassSelectionCard::accent(Color color) const {
  GlassSelectionCard copy = *this;
  copy.checkmarkColor = color;
  copy.selectedBorderColor = color;
  copy.selectedBackgroundColor = color.withOpacity(0.15);
  return copy;
}

AnyView GlassSelectionCard::body(ViewContext& context) const {
  const detail::ControlReading reading = detail::readControl(context);
  const bool hovered = reading.hovered.get();
  const Colors shown = colors(*reading.theme);
  const auto outline = ShapeOutline::roundedRectangle(16);
  AnyView mark;
  if (showCheckmark && isSelected) mark = Symbol("checkmark.circle.fill").font(Font::system(20, FontWeight::regular)).foregroundColor(shown.checkmark);
  AnyView background;
  // Selection wins over hover: a selected card under the pointer keeps its tinted fill, and only
  // the scale still answers to the hover.
  if (isSelected) background = Shape(outline, Paint(shown.selectedFill));
  else if (hovered) background = themedMaterial(*reading.theme, DesignTokens::Material::regular, outline).opacity(0.1);
  AnyView border = isSelected ? Shape(outline, std::nullopt, Paint(shown.selectedBorder), StrokeStyle{2})
                              : Shape(outline, std::nullopt, Paint(whiteColor.withOpacity(0.08)), StrokeStyle{1});
  // The clip follows fill and border, so both are cut to the rounded outline. The animation is
  // tied to the selection flag, and the rectangular pointer shape comes last so that the corners
  // and the gap before the mark also take clicks.
  AnyView label = HStack({content, Spacer(0), mark}, {.spacing = 16})
                      .padding(16)
                      .background(background)
                      .overlay(border.allowsHitTesting(false))
                      .clipShape(outline)
                      .scaleEffect(detail::hoverScale(hovered, reading.reducesMotion))
                      .animation(reading.reducesMotion ? std::nullopt : std::optional<Animation>(KivoMotion::smooth), isSelected)
                      .contentShape(ShapeOutline::rectangle());
  // The action is copied into the handler, which may run after this card is gone. The test is
  // needed because calling an empty std::function throws.
  return Button(label, [action = action] {
           if (action) action();
         })
      .onHover(detail::hoverSetter(reading))
      .accessibilitySelected(isSelected);
}

AnyView AppSettingsProviderRow::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& current = theme.wrappedValue();
  std::vector<AnyView> lines{Text(title).font(AppTypography::subheadline).foregroundColor(current->textPrimary()).lineLimit(std::nullopt)};
  // An empty subtitle adds no line, so no 4-point gap is left below the title.
  if (!subtitle.empty()) lines.push_back(Text(subtitle).font(AppTypography::caption).foregroundColor(current->textSecondary()).lineLimit(2));
  return AnyView(GlassSelectionCard{.isSelected = isSelected,
                                    .showCheckmark = true,
                                    .selectedBackgroundColor = current->primaryFill12(),
                                    .action = action,
                                    .content = VStack(std::move(lines), {.alignment = HorizontalAlignment::leading, .spacing = 4})});
}

}  // namespace kivo::kivo_ui

/*
 * Turns the settings section and row structs into view trees. Both subscribe to the theme while
 * building their body, the section through observeTheme and the row through a control reading that
 * also carries hover and reduced motion. The row passes those flags to look(), which alone picks
 * fill and border, and its hover setter feeds the state that the next build reads.
 */
#include "KivoUI/Settings/AppSettingsScaffold.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppSettingsSection::body(ViewContext& context) const {
  const UIThemePtr current = observeTheme(context).wrappedValue();
  std::vector<AnyView> header;
  if (title) header.push_back(title->view().font(AppTypography::subheadlineSemibold).foregroundColor(current->textPrimary()));
  if (subtitle) header.push_back(subtitle->view().font(AppTypography::caption).foregroundColor(current->textSecondary()));
  AnyView headerView;
  // Without texts headerView stays an empty view, so neither its padding nor the section spacing
  // shows.
  if (!header.empty())
    headerView = VStack(std::move(header), {.alignment = HorizontalAlignment::leading, .spacing = 2}).padding(EdgeInsets{0, 2, 0, 2});
  return VStack({headerView, content ? VStack({content}, {.spacing = 6}) : AnyView()}, {.alignment = HorizontalAlignment::leading, .spacing = spacing});
}

AppSettingsRow::Look AppSettingsRow::look(const KivoUITheme& theme, bool isSelected, bool isHighlighted, bool isHovered) {
  using Kind = AppSurfaceStyle::Kind;
  Look look;
  if (isHighlighted) look.surface = AppSurfaceStyle::custom(theme.primary().withOpacity(0.06));
  else if (isSelected) look.surface = AppSurfaceStyle::of(Kind::listRowSelected);
  else if (isHovered) look.surface = AppSurfaceStyle::of(Kind::listRowHover);
  else look.surface = AppSurfaceStyle::of(Kind::listRow);
  if (isSelected) look.border = theme.primaryFill32();
  else if (isHovered) look.border = theme.textSecondaryFill14();
  return look;
}

AnyView AppSettingsRow::body(ViewContext& context) const {
  const detail::ControlReading reading = detail::readControl(context);
  const bool hovered = reading.hovered.get();
  const Look shown = look(*reading.theme, isSelected, isHighlighted, hovered);
  AnyView row = content.padding(EdgeInsets{0, horizontalPadding, 0, horizontalPadding})
                    .padding(EdgeInsets{verticalPadding, 0, verticalPadding, 0})
                    .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                    .contentShape(ShapeOutline::rectangle());
  // Hover is attached outside the padding and surface, so the whole row reacts, not just its
  // content.
  return appSurface(row, shown.surface, 8, shown.border, 1)
      .scaleEffect(hovered && !reading.reducesMotion ? KivoMotion::rowHoverScale : 1)
      .onHover(detail::hoverSetter(reading));
}

}  // namespace kivo::kivo_ui

#include "KivoUI/Content/AppCard.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppCard::body(ViewContext& context) const {
  const auto hovering = context.state(false);
  const KivoTheme theme = observeTheme(context);
  const bool reduced = motionReduced(context);
  const AppCardStyle look = context.environment().get<AppSettingsCardStyleOverrideKey>().value_or(style);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(cornerRadius);
  const AnyView padded = content.padding(padding);
  const bool isHovering = hovering.get();
  auto track = [hovering, reduced](bool inside) {
    KivoMotion::withOptionalAnimation(hoverAnimation(reduced), [&] { hovering.set(inside); });
  };

  if (look == AppCardStyle::glass) {
    const bool dark = context.environment().colorScheme == ui_core::ColorScheme::dark;
    const AnyView panel = ZStack({Shape(outline, dark ? blackColor.withOpacity(0.3) : whiteColor.withOpacity(0.6)),
                                  themedMaterial(*theme.wrappedValue(), DesignTokens::Material::regular, outline)});
    const LinearGradient rim{{clearColor, whiteColor.withOpacity(borderIntensity), clearColor}, UnitPoint::topLeading(),
                             UnitPoint::bottomTrailing()};
    AnyView card = padded.background(panel).overlay(outlineOverlay(outline, rim));
    if (showShadow) card = card.shadow({blackColor.withOpacity(0.15 * shadowIntensity), 12, 0, 4});
    if (glowColor) card = card.shadow({glowColor->withOpacity(0.3), 12, 0, 0});
    return card;
  }
  if (look == AppCardStyle::elevated) {
    const ShadowStyle shadow = isHovering ? ShadowStyle{blackColor.withOpacity(0.08), 12, 0, 6} : ShadowStyle{blackColor.withOpacity(0.02), 4, 0, 2};
    return padded.background(themedMaterial(*theme.wrappedValue(), DesignTokens::Material::regular, outline))
        .overlay(outlineOverlay(outline, theme->textTertiary().withOpacity(0.12)))
        .clipShape(outline)
        .scaleEffect(isHovering && !reduced ? KivoMotion::hoverScale : 1.0)
        .shadow(shadow)
        .animation(hoverAnimation(reduced), isHovering)
        .onHover(track);
  }
  return padded.background(Shape(outline, theme->textSecondary().withOpacity(isHovering ? 0.08 : 0.06)))
      .overlay(outlineOverlay(outline, isHovering ? theme->textSecondary().withOpacity(0.14) : theme->textTertiary().withOpacity(0.06)))
      .clipShape(outline)
      .animation(hoverAnimation(reduced), isHovering)
      .onHover(track);
}

}  // namespace kivo::kivo_ui

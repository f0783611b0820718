/*
 * Composes the drop hint from two layers: a backdrop over the whole area and a floating card above
 * it. The theme colours the dashed frame and the symbol, while the texts use label colours fitted
 * to the current scheme. Hit testing is switched off on the finished stack, which covers both
 * layers at once.
 */
#include "KivoUI/Content/DropOverlayCard.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView DropOverlayCard::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const ColorScheme scheme = context.environment().colorScheme;
  // The platform's label colours: the title in the inherited primary one, the subtitle secondary.
  const Color primary = context.environment().foregroundColor.value_or(KivoPlatform::primaryColor().resolved(scheme));
  // Unlike the title's colour, this one ignores any inherited foreground.
  const Color secondary = KivoPlatform::secondaryColor().resolved(scheme);
  // Material and border share this outline, so their corners match.
  const ShapeOutline card = ShapeOutline::roundedRectangle(16);
  // Later children lie on top: the black dims the material, and the dashed frame comes last and
  // stays undimmed.
  AnyView backdrop = ZStack({themedMaterial(*theme.wrappedValue(), DesignTokens::Material::regular), Rectangle(blackColor.withOpacity(0.12)),
                             Shape(ShapeOutline::rectangle(), std::nullopt, theme->primary().withOpacity(0.35),
                                   StrokeStyle{.lineWidth = 2, .dash = {10, 8}})});
  // Padding precedes the background, so the material extends beyond the text; the shadow comes
  // last and applies to the finished card.
  AnyView floating = VStack({Symbol(icon).font(Font::system(30, FontWeight::semibold)).foregroundColor(theme->primary()),
                             LocalizedText(title).font(Font::system(18, FontWeight::semibold)).foregroundColor(primary),
                             LocalizedText(subtitle)
                                 .font(Font::system(13, FontWeight::regular))
                                 .foregroundColor(secondary)
                                 .multilineTextAlignment(HorizontalAlignment::center)},
                            {.spacing = 12})
                         .padding(EdgeInsets::symmetric(24, 20))
                         .background(themedMaterial(*theme.wrappedValue(), DesignTokens::Material::ultraThin, card))
                         .overlay(Shape(card, std::nullopt, whiteColor.withOpacity(0.35)))
                         .shadow(ShadowStyle{blackColor.withOpacity(0.25), 16, 0, 8});
  return ZStack({std::move(backdrop), std::move(floating)}).allowsHitTesting(false);
}

}  // namespace kivo::kivo_ui

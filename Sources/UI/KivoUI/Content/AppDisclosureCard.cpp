#include "KivoUI/Content/AppDisclosureCard.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppDisclosureCard::body(ViewContext& context) const {
  const auto expanded = context.state(false);
  const KivoTheme theme = observeTheme(context);
  const bool reduced = motionReduced(context);
  const bool isExpanded = expanded.get();

  std::vector<AnyView> header{Symbol(isExpanded ? "chevron.down" : "chevron.right")
                                  .font(Font::system(10, FontWeight::semibold))
                                  .foregroundColor(theme->textSecondary())
                                  .frame(12.0, std::nullopt)};
  if (icon) header.push_back(Symbol(*icon).font(Font::system(14, FontWeight::regular)).foregroundColor(theme->primary()));
  header.push_back(LocalizedText(title).font(DesignTokens::Typography::subheadlineMedium).foregroundColor(theme->textPrimary()));
  header.push_back(Spacer());
  std::vector<AnyView> rows{Button(HStack(std::move(header), {.spacing = 8}).contentShape(ShapeOutline::rectangle()),
                                   [expanded] { expanded.set(!expanded.get()); })
                                .accessibilityIdentifier("disclosure.header")};
  if (isExpanded)
    rows.push_back(topSlideFadeTransition(content.padding(EdgeSet::top, 8), context.environment().effectiveMotionPreference()));
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 0})
      .padding(16)
      .background(themedMaterial(*theme.wrappedValue(), DesignTokens::Material::regular, ShapeOutline::roundedRectangle(8)))
      .animation(reduced ? std::nullopt : std::optional<Animation>(KivoMotion::smooth), isExpanded);
}

}  // namespace kivo::kivo_ui

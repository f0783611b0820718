/*
 * Sets a caption of one or two texts between two identical hairlines, all drawn from one theme
 * colour.
 */
#include "KivoUI/Content/AppLabeledDivider.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppLabeledDivider::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const Color secondary = theme->textSecondary();
  std::vector<AnyView> caption{Text(title).font(DesignTokens::Typography::caption.weighted(FontWeight::medium))};
  // An empty detail adds no child, so no stray 6-point gap follows the title.
  if (detail && !detail->empty()) caption.push_back(Text(*detail).font(DesignTokens::Typography::caption2));
  const auto hairline = [&] { return Rectangle(secondary.withOpacity(0.3)).frame(std::nullopt, 1.0); };
  // The caption keeps its natural width and the lines yield: 300 points with a 76-point caption
  // leaves 300 - 24 - 76 = 200, or 100 per line.
  return HStack({hairline(), HStack(std::move(caption), {.spacing = 6}).foregroundColor(secondary).fixedSize(), hairline()}, {.spacing = 12})
      .padding(EdgeInsets{8, 0, 8, 0});
}

}  // namespace kivo::kivo_ui

/*
 * Builds a static row from the current theme: a symbol, a column of two texts and a spacer that
 * takes the leftover width, keeping the rest at the leading edge.
 */
#include "KivoUI/Content/AppInfoRow.hpp"

#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppInfoRow::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  // A caller's tint is used as given; the fallback accent is first resolved for the environment's
  // colour scheme.
  const Color symbolColor = tint ? *tint : AppTheme::Colors::accent().resolved(context.environment().colorScheme);
  // An empty line limit on both texts lets them wrap, and top alignment keeps the symbol beside
  // the title as they grow.
  return HStack({Symbol(icon).font(Font::system(20, FontWeight::regular)).foregroundColor(symbolColor).frame(28.0, 28.0),
                 VStack({title.view().font(DesignTokens::Typography::subheadlineMedium).foregroundColor(theme->textPrimary()).lineLimit(std::nullopt),
                         description.view().font(DesignTokens::Typography::caption).foregroundColor(theme->textSecondary()).lineLimit(std::nullopt)},
                        {.alignment = HorizontalAlignment::leading, .spacing = 4}),
                 Spacer()},
                {.alignment = VerticalAlignment::top, .spacing = 12})
      .padding(EdgeInsets{4, 0, 4, 0});
}

}  // namespace kivo::kivo_ui

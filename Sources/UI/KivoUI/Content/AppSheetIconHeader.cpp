/*
 * Builds the header as a vertical stack whose first child is the disc with the symbol; the title
 * row is appended only when there is a title. One accent colour, settled at the start, feeds the
 * disc, the large symbol's gradient and the row's small symbol.
 */
#include "KivoUI/Content/AppSheetIconHeader.hpp"

#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppSheetIconHeader::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const Color accent = tint ? *tint : AppTheme::Colors::accent().resolved(context.environment().colorScheme);
  const Color secondary = theme->primarySecondary();
  // The glyph painted with a gradient: the gradient masked by the symbol's shape.
  const AnyView glyph = Symbol(systemImage).font(Font::system(58, FontWeight::semibold));
  // The clear glyph only holds the symbol's space, which gives the overlaid gradient its bounds;
  // the black copy is the mask, where opacity counts and hue does not.
  std::vector<AnyView> children{
      ZStack({Circle(LinearGradient::diagonal({accent.withOpacity(0.16), secondary.withOpacity(0.1)})).frame(120.0, 120.0),
              glyph.foregroundColor(clearColor).overlay(Fill(LinearGradient::diagonal({accent, secondary})).mask(glyph.foregroundColor(blackColor)))})
          .frame(std::nullopt, 120.0)};
  if (title) {
    children.push_back(HStack({Symbol(systemImage).font(Font::system(TextStyle::title3)).foregroundColor(accent),
                               title->view().font(DesignTokens::Typography::title3.weighted(FontWeight::semibold)).foregroundColor(theme->textPrimary()),
                               Spacer()},
                              {.spacing = 8}));
  }
  return VStack(std::move(children), {.spacing = 8});
}

}  // namespace kivo::kivo_ui

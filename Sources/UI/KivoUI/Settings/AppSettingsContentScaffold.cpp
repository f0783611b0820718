/*
 * Nests the page content in margins and frames, then paints the surface behind the result.
 */
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"

#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppSettingsContentScaffold::body() const {
  // Margins are applied before the width cap, so a cap of 720 leaves 672 for the content.
  AnyView column = content.padding(EdgeInsets{margin, margin, scrollsContent ? margin : 0, margin})
                       .frame(FlexibleFrame{.maxWidth = maxContentWidth, .alignment = Alignment::leading()})
                       .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
  if (scrollsContent) column = ScrollView(column, {false, true}, true);
  return appSurface(column, surfaceStyle, 0, std::nullopt, 1);
}

}  // namespace kivo::kivo_ui

/*
 * Reads the active chrome scheme per call, so a kept result can go stale.
 */
#include "KivoUI/Foundation/DesignTokens.hpp"

#include "KivoUI/Foundation/HexColor.hpp"

namespace kivo::kivo_ui {

double DesignTokens::Shadow::innerOpacity() { return activeChromeColorScheme() == ColorScheme::dark ? 0.55 : 0.2; }

}  // namespace kivo::kivo_ui

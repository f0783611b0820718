/*
 * Gives the adapter its status colours and its scheme. Each status colour passes one hex value
 * twice, which keeps it fixed; the scheme is resolved again at each call.
 */
#include "KivoUI/Foundation/ChromeToUIThemeAdapter.hpp"

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/HexColor.hpp"

namespace kivo::kivo_ui {

Color ChromeToUIThemeAdapter::success() const { return adaptiveHexColor("30D158", "30D158"); }
Color ChromeToUIThemeAdapter::warning() const { return adaptiveHexColor("FF9F0A", "FF9F0A"); }
Color ChromeToUIThemeAdapter::error() const { return adaptiveHexColor("FF453A", "FF453A"); }

ColorScheme ChromeToUIThemeAdapter::preferredColorScheme() const {
  return resolvedColorScheme(chrome->appearanceKind());
}

}  // namespace kivo::kivo_ui

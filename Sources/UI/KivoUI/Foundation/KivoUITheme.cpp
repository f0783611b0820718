/*
 * Derives the default gradients and text choices from the theme's virtual getters on each call, so
 * a subclass that replaces a base colour also changes the defaults built on it.
 */
#include "KivoUI/Foundation/KivoUITheme.hpp"

#include "KivoUI/Foundation/HexColor.hpp"

namespace kivo::kivo_ui {

LinearGradient KivoUITheme::primaryGradient() const {
  return LinearGradient::diagonal({primary(), primarySecondary()});
}

LinearGradient KivoUITheme::backgroundGradient() const {
  return LinearGradient::diagonal({background(), elevatedSurface()});
}

LinearGradient KivoUITheme::accentGradient() const {
  return LinearGradient::diagonal({primary(), primarySecondary(), info()});
}

LinearGradient KivoUITheme::horizontalAccentGradient() const {
  return {{info(), primary()}, UnitPoint::leading(), UnitPoint::trailing()};
}

LinearGradient KivoUITheme::fadingDividerGradient() const {
  return LinearGradient::diagonal({clearColor, divider().withOpacity(0.55), clearColor});
}

Color KivoUITheme::darkText() const { return colorFromHex("1C1C1E"); }

// Reads darkText() virtually, so KivoDefaultTheme has its own 1C1917 compared here.
Color KivoUITheme::textOnPrimary() const { return readableTextColor(primary(), darkText()); }

ColorScheme preferredColorScheme(const KivoUITheme& theme) {
  // Judges by the text, not the background: FAFAF9 has a luma of about 0.98 and gives dark, 1C1917
  // about 0.10 and gives light.
  return isLightColor(theme.textPrimary()) ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace kivo::kivo_ui

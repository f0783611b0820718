/*
 * Computes the recovery theme's colours inside the getters, so one object gives different values
 * as the active appearance changes. The accents and the glows draw on the same two helper
 * functions, which keeps them in step. The identity, icon colour included, goes to the base class
 * once, at construction.
 */
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"

#include "KivoUI/Foundation/HexColor.hpp"

namespace kivo::kivo_ui {
namespace {

Color accentPrimary() { return adaptiveHexColor("007AFF", "0A84FF"); }
Color accentSecondary() { return adaptiveHexColor("5856D6", "5E5CE6"); }

}  // namespace

// The icon uses the primary accent's pair but is fixed here: made under a dark appearance it stays
// 0A84FF, while accentColors() moves to 007AFF once the appearance turns light.
KivoFallbackChromeTheme::KivoFallbackChromeTheme()
    : StoredIdentityChromeTheme({"kivo-fallback", "Kivo Fallback", "Kivo",
                                 "Built-in fallback theme for recovery when theme plugins are unavailable.",
                                 "circle.hexagonpath.fill", adaptiveHexColor("007AFF", "0A84FF"),
                                 ThemeAppearanceKind::system}) {}

ChromeThemes::AccentColors KivoFallbackChromeTheme::accentColors() const {
  return {accentPrimary(), accentSecondary(), adaptiveHexColor("34C759", "30D158")};
}

ChromeThemes::AtmosphereColors KivoFallbackChromeTheme::atmosphereColors() const {
  return {adaptiveHexColor("F2F2F7", "000000"), adaptiveHexColor("FFFFFF", "1C1C1E"),
          adaptiveHexColor("E5E5EA", "2C2C2E")};
}

ChromeThemes::GlowColors KivoFallbackChromeTheme::glowColors() const {
  return {accentPrimary().withOpacity(0.12), accentPrimary().withOpacity(0.22), accentSecondary().withOpacity(0.35)};
}

Color KivoFallbackChromeTheme::textSecondary() const { return adaptiveHexColor("6B6B7B", "EBEBF5").withOpacity(0.85); }

Color KivoFallbackChromeTheme::textTertiary() const { return adaptiveHexColor("98989E", "98989E"); }

BackgroundDecoration KivoFallbackChromeTheme::backgroundDecoration(Size container) const {
  // The qualified name calls the base version directly; a plain virtual call would come back to
  // this override and recurse without end.
  auto decoration = KivoAppChromeTheme::backgroundDecoration(container);
  // Replaces the fill alone, so whatever else the base set on each layer for this container stays
  // as it was.
  for (auto& layer : decoration.layers) layer.fill = atmosphereRadialGradient();
  return decoration;
}

}  // namespace kivo::kivo_ui

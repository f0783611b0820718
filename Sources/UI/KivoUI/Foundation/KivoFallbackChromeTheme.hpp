#pragma once

#include <string>

#include "KivoUI/Foundation/KivoAppChromeTheme.hpp"

namespace kivo::kivo_ui {

// The built-in chrome theme kept for recovery when no theme plugin supplies one: the system blue,
// indigo and green accents over neutral greys, following the system appearance. Only its icon
// colour is picked when the value is made; every other colour follows the active chrome theme's
// appearance at the moment it is asked for.
class KivoFallbackChromeTheme final : public StoredIdentityChromeTheme {
 public:
  KivoFallbackChromeTheme();

  // 007AFF / 0A84FF, 5856D6 / 5E5CE6, 34C759 / 30D158.
  ChromeThemes::AccentColors accentColors() const override;
  // F2F2F7 / 000000, FFFFFF / 1C1C1E, E5E5EA / 2C2C2E.
  ChromeThemes::AtmosphereColors atmosphereColors() const override;
  // The accent primary at 0.12 and 0.22, the accent secondary at 0.35.
  ChromeThemes::GlowColors glowColors() const override;
  Color textOnAccent() const override { return whiteColor; }
  // 6B6B7B / EBEBF5 at opacity 0.85.
  Color textSecondary() const override;
  // 98989E in both appearances.
  Color textTertiary() const override;
  // The default's two circles, both filled with this theme's atmosphere radial gradient.
  BackgroundDecoration backgroundDecoration(Size container) const override;
};

}  // namespace kivo::kivo_ui

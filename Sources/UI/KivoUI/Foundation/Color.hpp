#pragma once

#include "ProviderTheme/ThemeAppearanceKind.hpp"
#include "ProviderTheme/ThemeHexPair.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::kivo_ui {

// The view library's colours are the theme service's: sRGB components from 0 to 1 and an opacity,
// "at opacity x" multiplying the opacity by x. The light or dark scheme a colour is asked for, and
// the appearance a chrome theme declares, are the theme service's too.
using Color = provider_theme::ThemeColor;
using ColorScheme = provider_theme::ColorScheme;
using ThemeAppearanceKind = provider_theme::ThemeAppearanceKind;

using ui_core::blackColor;
using ui_core::clearColor;
using ui_core::whiteColor;

// A platform colour that has a light and a dark variant (the label and control colours); it is
// resolved for a scheme when it is drawn or rendered.
struct DynamicColor {
  Color light;
  Color dark;

  Color resolved(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark : light; }
  DynamicColor withOpacity(double factor) const { return {light.withOpacity(factor), dark.withOpacity(factor)}; }

  bool operator==(const DynamicColor&) const = default;
};

}  // namespace kivo::kivo_ui

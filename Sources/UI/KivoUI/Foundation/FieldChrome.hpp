#pragma once

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"

namespace kivo::kivo_ui {

// The design system's inner shadow along a rounded shape's top inner edge, in black at the
// inner-shadow opacity, 2 points down and blurred by 2, clipped to the shape; it takes no hits.
ui_core::AnyView innerShadow(ui_core::AnyView view, double cornerRadius);

class KivoUITheme;

// A text field in the design system's field chrome: its text in the theme's primary text colour,
// inset by `padding`, on a faint rounded fill (radius 8) with the inner shadow, under a thin
// border that lets clicks through to the field.
ui_core::AnyView fieldChrome(ui_core::AnyView field, const KivoUITheme& theme, ui_core::EdgeInsets padding);

}  // namespace kivo::kivo_ui

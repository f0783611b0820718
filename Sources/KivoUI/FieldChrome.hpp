#pragma once

#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_ui {

// The design system's inner shadow along a rounded shape's top inner edge, in black at the
// inner-shadow opacity, 2 points down and blurred by 2, clipped to the shape; it takes no hits.
ui_core::AnyView innerShadow(ui_core::AnyView view, double cornerRadius);

}  // namespace kivo::kivo_ui

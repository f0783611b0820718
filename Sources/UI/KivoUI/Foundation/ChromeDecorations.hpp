#pragma once

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_ui {

// The chrome theme's atmosphere (deep, medium, light) as a diagonal gradient behind `content`; with
// no theme, the one ActiveChromeTheme holds when the body is made (all clear before any is applied).
ui_core::AnyView chromeBackground(ui_core::AnyView content, ChromeThemePtr theme = nullptr);
// What `theme` draws behind the chrome of a container of `size`: its decoration's circles, bottom
// layer first, each blurred and placed in the container's coordinates (top-leading aligned).
ui_core::AnyView backgroundDecorationView(const KivoAppChromeTheme& theme, ui_core::Size size);
// A soft glow: one shadow of `color` at `opacity`, blurred by `radius`, not offset.
ui_core::AnyView appGlow(ui_core::AnyView view, Color color, double radius, double opacity);
// The active chrome theme's medium glow around the view (a shadow without offset) at `opacity`,
// radius 12.
ui_core::AnyView chromeGlow(ui_core::AnyView view, double opacity);
// The active chrome theme's sheen gradient stroked at 1.5 points round a continuous rounded
// rectangle of `cornerRadius`, over the view.
ui_core::AnyView chromeSheenBorder(ui_core::AnyView view, double cornerRadius);

}  // namespace kivo::kivo_ui

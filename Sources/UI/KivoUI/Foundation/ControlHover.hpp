#pragma once

#include <functional>
#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui::detail {

// What every hover-tracking control reads when its body is made: the theme (observed, so a change
// evaluates the control again), whether motion is reduced, and its own hover state.
struct ControlReading {
  UIThemePtr theme;
  bool reducesMotion = false;
  ui_core::State<bool> hovered;
};

// The theme and motion alone, for controls whose hover state is not a flag.
inline std::pair<UIThemePtr, bool> readThemeAndMotion(ui_core::ViewContext& context) {
  return {observeTheme(context).wrappedValue(), motionReduced(context)};
}

inline ControlReading readControl(ui_core::ViewContext& context) {
  auto [theme, reducesMotion] = readThemeAndMotion(context);
  return {std::move(theme), reducesMotion, context.state(false)};
}

// The hover handler: the new value inside the quick animation, or at once when motion is reduced.
inline std::function<void(bool)> hoverSetter(const ControlReading& reading, std::function<bool(bool)> accept = {}) {
  return [hovered = reading.hovered, reduces = reading.reducesMotion, accept = std::move(accept)](bool over) {
    const bool value = accept ? accept(over) : over;
    KivoMotion::withOptionalAnimation(hoverAnimation(reduces), [&] { hovered.set(value); });
  };
}

inline double hoverScale(bool hovered, bool reducesMotion) { return hovered && !reducesMotion ? KivoMotion::hoverScale : 1; }

}  // namespace kivo::kivo_ui::detail

#pragma once

#include <optional>
#include <utility>

#include "KivoUI/Foundation/Animation.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

// The active theme, observed by the view being evaluated, so it evaluates again on any change.
inline KivoTheme observeTheme(ui_core::ViewContext& context) {
  KivoTheme theme;
  for (const auto& object : theme.observedObjects()) context.observe(object);
  return theme;
}

// A glass backdrop tinted for `theme`'s scheme: a dark theme's glass is dark whatever the window's
// appearance.
inline ui_core::AnyView themedMaterial(const KivoUITheme& theme, ui_core::BlurMaterial material,
                                       ui_core::ShapeOutline outline = ui_core::ShapeOutline::rectangle()) {
  return ui_core::Material(material, std::move(outline), preferredColorScheme(theme));
}

// Whether the view's effective motion preference asks for no animation.
inline bool motionReduced(ui_core::ViewContext& context) {
  return !context.environment().effectiveMotionPreference().allowsAnimations();
}

// A 1-point outline drawn over a view. It takes no hits, so the controls beneath it stay clickable.
inline ui_core::AnyView outlineOverlay(ui_core::ShapeOutline outline, ui_core::Paint stroke) {
  return ui_core::Shape(outline, std::nullopt, std::move(stroke)).allowsHitTesting(false);
}

// The hover animation, or none under reduced motion.
inline std::optional<Animation> hoverAnimation(bool reduced) {
  return reduced ? std::nullopt : std::optional<Animation>(KivoMotion::hover);
}

}  // namespace kivo::kivo_ui

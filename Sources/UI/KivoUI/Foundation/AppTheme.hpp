#pragma once

#include <optional>

#include "KivoUI/Foundation/Animation.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/Geometry.hpp"
#include "KivoUI/Foundation/MotionPreference.hpp"

namespace kivo::kivo_ui {

// The app theme's fixed colours and decorative gradients.
namespace AppTheme {

namespace Colors {
// The application's accent colour: the platform's accent blue, for there is no asset catalogue to
// name another.
DynamicColor accent();
DynamicColor windowBackground();
// Hex 4facfe and 00f2fe, the two colours of the blue gradient.
Color gradientStart();
Color gradientEnd();
}  // namespace Colors

enum class GradientType { blue, purple, orange, green, primary };

// Two colours from the top-leading to the bottom-trailing corner: blue 4facfe-00f2fe, purple
// a18cd1-fbc2eb, orange f6d365-fda085, green 84fab0-8fd3f4, and primary the platform's blue and
// purple at opacity 0.8, as the active chrome theme's scheme shows them.
LinearGradient gradient(GradientType type);

}  // namespace AppTheme

// The graded drop shadows of the library: black at the level's opacity, blurred with its radius,
// offset down by its y and not sideways.
enum class AppShadowLevel { none, xs, sm, md, lg, xl, xxl, xxxl };

using ui_core::ShadowStyle;

// none is clear with radius 0 at offset 0; xs to xxxl are black at 0.02, 0.04, 0.06, 0.10, 0.15,
// 0.20, 0.25 with radius 2, 4, 6, 8, 12, 16, 20 and y 1, 2, 3, 4, 6, 8, 10.
ShadowStyle shadow(AppShadowLevel level);

// What the hover-scale modifier shows: `scale` while the pointer is over the view and motion is
// allowed, else 1; hover changes animate ease-out over `duration` only when motion is allowed.
struct AppHoverScale {
  double scale = 1.006;
  double duration = 0.15;

  bool operator==(const AppHoverScale&) const = default;

  double shownScale(bool isHovering, const KivoMotionPreference& effective) const {
    return isHovering && effective.allowsAnimations() ? scale : 1;
  }
  std::optional<Animation> hoverAnimation(const KivoMotionPreference& effective) const {
    if (!effective.allowsAnimations()) return std::nullopt;
    return Animation::easeOut(duration);
  }
};

// The loading sheen: a band of clear, white at 0.2 and clear, 0.6 content widths wide, shifted by
// the content's width times the phase. The phase starts outside the content at -1.5; where motion
// is allowed it then runs to 1.5 over 1.6 s, linearly, again and again from the left.
namespace Shimmer {
inline constexpr double startPhase = -1.5;
inline constexpr double endPhase = 1.5;
inline constexpr double bandWidthFraction = 0.6;
inline constexpr Animation sweep = Animation::linear(1.6).repeatForever(false);
LinearGradient band();
// Whether an active shimmer starts its sweep on appearing; an inactive one adds nothing at all.
constexpr bool startsSweep(bool isActive, const KivoMotionPreference& effective) {
  return isActive && effective.allowsAnimations();
}
}  // namespace Shimmer

}  // namespace kivo::kivo_ui

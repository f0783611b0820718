#pragma once

#include <limits>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/Font.hpp"
#include "KivoUI/Foundation/Geometry.hpp"

namespace kivo::kivo_ui {

using ui_core::BlurMaterial;

// The measures every view shares: lengths in points, durations in seconds, opacities 0 to 1.
namespace DesignTokens {

namespace Duration {
inline constexpr double fast = 0.15;
inline constexpr double normal = 0.2;
inline constexpr double slow = 0.3;
inline constexpr double slower = 0.5;
}  // namespace Duration

namespace Material {
inline constexpr BlurMaterial ultraThin = BlurMaterial::ultraThin;
inline constexpr BlurMaterial thin = BlurMaterial::thin;
inline constexpr BlurMaterial regular = BlurMaterial::regular;
inline constexpr BlurMaterial thick = BlurMaterial::thick;
inline constexpr BlurMaterial ultraThick = BlurMaterial::ultraThick;
// White at opacity 0.6 over a light scheme, black at 0.3 over any other.
constexpr Color tint(ColorScheme scheme) {
  return scheme == ColorScheme::light ? Color{1, 1, 1, 0.6} : Color{0, 0, 0, 0.3};
}
}  // namespace Material

namespace Radius {
inline constexpr double sm = 8;
inline constexpr double md = 16;
inline constexpr double lg = 24;
inline constexpr double xl = 32;
// The fully rounded corner.
inline constexpr double full = std::numeric_limits<double>::infinity();
}  // namespace Radius

namespace Shadow {
inline constexpr Color standardColor{0, 0, 0, 0.15};
inline constexpr double standardRadius = 12;
inline constexpr double standardY = 4;
inline Color glowColor(const Color& color) { return color.withOpacity(0.4); }
inline constexpr Color elevatedColor{0, 0, 0, 0.25};
inline constexpr double elevatedRadius = 20;
inline constexpr double elevatedY = 8;
// The inner shadow's opacity: 0.55 while the active chrome theme's scheme is dark, else 0.2; read
// anew at each call.
double innerOpacity();
inline constexpr double innerRadius = 2;
inline constexpr double innerY = 2;
inline constexpr double innerX = 0;
}  // namespace Shadow

namespace Spacing {
inline constexpr double xs = 4;
inline constexpr double sm = 8;
inline constexpr double md = 16;
inline constexpr double lg = 24;
inline constexpr double xl = 32;
inline constexpr double xxl = 48;
inline constexpr EdgeInsets insetsMd{16, 16, 16, 16};
inline constexpr EdgeInsets insetsSm{8, 8, 8, 8};
inline constexpr EdgeInsets insetsLg{24, 24, 24, 24};
}  // namespace Spacing

namespace Typography {
inline constexpr Font largeTitle = Font::system(TextStyle::largeTitle, FontWeight::bold);
inline constexpr Font title = Font::system(TextStyle::title, FontWeight::bold);
inline constexpr Font title2 = Font::system(TextStyle::title2, FontWeight::semibold);
inline constexpr Font title3 = Font::system(TextStyle::title3, FontWeight::semibold);
inline constexpr Font subheadline = Font::system(TextStyle::subheadline);
inline constexpr Font subheadlineMedium = Font::system(TextStyle::subheadline, FontWeight::medium);
inline constexpr Font footnote = Font::system(TextStyle::footnote);
inline constexpr Font calloutMedium = Font::system(TextStyle::callout, FontWeight::medium);
// The same font as footnote, a token of its own.
inline constexpr Font footnoteAlternate = Font::system(TextStyle::footnote);
inline constexpr Font caption = Font::system(TextStyle::caption);
inline constexpr Font caption2 = Font::system(TextStyle::caption2);
inline constexpr Font footnoteMono = Font::monospaced(TextStyle::footnote);
}  // namespace Typography

}  // namespace DesignTokens

// The fonts of controls, settings pages and plugin views.
namespace AppTypography {
inline constexpr Font largeTitleBold = Font::system(TextStyle::largeTitle, FontWeight::bold);
inline constexpr Font title2Semibold = Font::system(TextStyle::title2, FontWeight::semibold);
inline constexpr Font subheadlineSemibold = Font::system(TextStyle::subheadline, FontWeight::semibold);
inline constexpr Font subheadline = Font::system(TextStyle::subheadline);
inline constexpr Font subheadlineMedium = Font::system(TextStyle::subheadline, FontWeight::medium);
inline constexpr Font footnoteMedium = Font::system(TextStyle::footnote, FontWeight::medium);
inline constexpr Font caption = Font::system(TextStyle::caption);
inline constexpr Font captionMedium = Font::system(TextStyle::caption, FontWeight::medium);
inline constexpr Font caption2 = Font::system(TextStyle::caption2);
inline constexpr Font caption2Medium = Font::system(TextStyle::caption2, FontWeight::medium);
inline constexpr Font captionMono = Font::monospaced(TextStyle::caption);
inline constexpr Font caption2Mono = Font::monospaced(TextStyle::caption2);
}  // namespace AppTypography

}  // namespace kivo::kivo_ui

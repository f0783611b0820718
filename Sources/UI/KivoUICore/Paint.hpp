#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "KivoUICore/Geometry.hpp"
#include "ProviderTheme/ThemeHexPair.hpp"

namespace kivo::ui_core {

// The view library's colours are the theme service's: sRGB components from 0 to 1 and an opacity,
// "at opacity x" multiplying the opacity by x. The light or dark scheme a colour is asked for is the
// theme service's too.
using Color = provider_theme::ThemeColor;
using ColorScheme = provider_theme::ColorScheme;

inline constexpr Color clearColor{0, 0, 0, 0};
inline constexpr Color whiteColor{1, 1, 1, 1};
inline constexpr Color blackColor{0, 0, 0, 1};

// A gradient's colours, evenly spaced in the order given, along a line between two unit points.
struct LinearGradient {
  std::vector<Color> colors;
  UnitPoint startPoint;
  UnitPoint endPoint;
  bool operator==(const LinearGradient&) const = default;

  // From the top-leading to the bottom-trailing corner, the most common direction.
  static LinearGradient diagonal(std::vector<Color> colors) {
    return {std::move(colors), UnitPoint::topLeading(), UnitPoint::bottomTrailing()};
  }
};

// Colours evenly spaced from a centre outwards, between two radii in points.
struct RadialGradient {
  std::vector<Color> colors;
  UnitPoint center;
  double startRadius = 0;
  double endRadius = 0;
  bool operator==(const RadialGradient&) const = default;
};

// What fills or strokes a shape: one colour or a gradient.
using Paint = std::variant<Color, LinearGradient, RadialGradient>;

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
  double lineWidth = 1;
  LineCap lineCap = LineCap::butt;
  LineJoin lineJoin = LineJoin::miter;
  double miterLimit = 10;
  // Lengths drawn and left out in turn along the outline (empty: a solid line), and how far
  // into that pattern the line starts.
  std::vector<double> dash;
  double dashPhase = 0;
  bool operator==(const StrokeStyle&) const = default;
};

// A drop shadow: the colour blurred with `radius`, offset by x and y.
struct ShadowStyle {
  Color color;
  double radius = 0;
  double x = 0;
  double y = 0;
  bool operator==(const ShadowStyle&) const = default;
};

// The platform's blur materials, from the most to the least translucent.
enum class BlurMaterial { ultraThin, thin, regular, thick, ultraThick };

// How a layer is composed onto what lies below it; destinationOut cuts the layer's shape out.
enum class BlendMode { normal, multiply, screen, overlay, destinationOut, plusLighter };

enum class RoundedCornerStyle { circular, continuous };

// The outline of a shape within the rectangle it is laid out in.
struct ShapeOutline {
  enum class Kind { rectangle, roundedRectangle, circle, ellipse, capsule, triangle, arc };
  Kind kind = Kind::rectangle;
  double cornerRadius = 0;  // roundedRectangle only
  RoundedCornerStyle cornerStyle = RoundedCornerStyle::continuous;
  Edge apex = Edge::top;  // triangle only: the edge its tip touches (a popover's arrow)
  double arcFraction = 1;  // arc only: the share of the circle drawn, clockwise from the top
  bool operator==(const ShapeOutline&) const = default;

  static constexpr ShapeOutline rectangle() { return {}; }
  static constexpr ShapeOutline roundedRectangle(double radius,
                                                 RoundedCornerStyle style = RoundedCornerStyle::continuous) {
    return {Kind::roundedRectangle, radius, style};
  }
  static constexpr ShapeOutline circle() { return {Kind::circle}; }
  static constexpr ShapeOutline ellipse() { return {Kind::ellipse}; }
  static constexpr ShapeOutline capsule() { return {Kind::capsule}; }
  // The triangle with its tip at the middle of the `apex` edge and its base along the opposite one.
  static constexpr ShapeOutline triangle(Edge apex) { return {Kind::triangle, 0, RoundedCornerStyle::continuous, apex}; }
  // The part of the circle's outline from the top, clockwise, `fraction` of the way round (a
  // progress ring); stroke it. Clamped to 0 to 1 when drawn.
  static constexpr ShapeOutline arc(double fraction) {
    return {Kind::arc, 0, RoundedCornerStyle::continuous, Edge::top, fraction};
  }

  // Whether `p` lies inside the outline laid out in `rect` (corners and round ends count).
  bool contains(const Rect& rect, Point p) const;
  // The rectangle a circle or arc actually takes in `rect`: the centred square.
  Rect pathBounds(const Rect& rect) const;
};

// Interpolates every component (colour animation); t in [0, 1].
Color mix(const Color& from, const Color& to, double t);

}  // namespace kivo::ui_core

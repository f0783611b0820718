#pragma once

#include <vector>

#include "KivoUI/Color.hpp"

namespace kivo::kivo_ui {

// Points and sizes in points.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  bool operator==(const EdgeInsets&) const = default;
};

enum class Edge { top, leading, bottom, trailing };

// A point of a view's bounds in unit coordinates: (0, 0) the top-leading corner, (1, 1) the
// bottom-trailing one.
struct UnitPoint {
  double x = 0;
  double y = 0;
  bool operator==(const UnitPoint&) const = default;

  static constexpr UnitPoint topLeading() { return {0, 0}; }
  static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
  static constexpr UnitPoint leading() { return {0, 0.5}; }
  static constexpr UnitPoint trailing() { return {1, 0.5}; }
  static constexpr UnitPoint center() { return {0.5, 0.5}; }
};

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

}  // namespace kivo::kivo_ui

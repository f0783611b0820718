/*
 * Decides whether a point falls inside a shape laid out in a rectangle, and blends two colours.
 * The hit test first narrows the rectangle to the box the shape really fills, rejects points
 * outside that box, then applies the shape's own formula within it.
 */
#include "KivoUICore/Paint.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::ui_core {

// Circle and arc get the centred square on the shorter side: a 100 x 40 rectangle at the origin
// gives a 40 x 40 box at x = 30.
Rect ShapeOutline::pathBounds(const Rect& rect) const {
  if (kind != Kind::circle && kind != Kind::arc) return rect;
  const double side = std::min(rect.width, rect.height);
  return {rect.midX() - side / 2, rect.midY() - side / 2, side, side};
}

bool ShapeOutline::contains(const Rect& rect, Point p) const {
  const Rect r = pathBounds(rect);
  if (!r.contains(p)) return false;
  auto insideRounded = [&](double radius) {
    // Cutting the radius to half a side keeps each lower clamp bound below from passing its upper
    // one.
    radius = std::min({radius, r.width / 2, r.height / 2});
    if (radius <= 0) return true;
    const double cx = std::clamp(p.x, r.x + radius, r.maxX() - radius);
    const double cy = std::clamp(p.y, r.y + radius, r.maxY() - radius);
    const double dx = p.x - cx, dy = p.y - cy;
    return dx * dx + dy * dy <= radius * radius;
  };
  switch (kind) {
    case Kind::rectangle: return true;
    case Kind::roundedRectangle: return insideRounded(cornerRadius);
    case Kind::capsule: return insideRounded(std::min(r.width, r.height) / 2);
    case Kind::triangle: {
      // How far across the base the point lies (0 at the base, 1 at the tip), and how far it is
      // off the middle, as a share of half the base.
      const bool vertical = apex == Edge::top || apex == Edge::bottom;
      const double depth = vertical ? r.height : r.width, half = (vertical ? r.width : r.height) / 2;
      double towardsTip = 0;
      switch (apex) {
        case Edge::top: towardsTip = (r.maxY() - p.y) / depth; break;
        case Edge::bottom: towardsTip = (p.y - r.y) / depth; break;
        case Edge::leading: towardsTip = (r.maxX() - p.x) / depth; break;
        case Edge::trailing: towardsTip = (p.x - r.x) / depth; break;
      }
      const double off = std::abs(vertical ? p.x - r.midX() : p.y - r.midY()) / half;
      // Halfway to the tip only half of the base's width is left, so off may reach 0.5 there.
      return off <= 1 - towardsTip;
    }
    case Kind::circle:
    case Kind::arc:
    case Kind::ellipse: {
      // An arc is tested as the whole disc, whatever its angles.
      const double dx = (p.x - r.midX()) / (r.width / 2), dy = (p.y - r.midY()) / (r.height / 2);
      return dx * dx + dy * dy <= 1;
    }
  }
  return true;
}

// t is not clamped: values outside 0 to 1 run past the two colours.
Color mix(const Color& from, const Color& to, double t) {
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return {lerp(from.red, to.red), lerp(from.green, to.green), lerp(from.blue, to.blue), lerp(from.opacity, to.opacity)};
}

}  // namespace kivo::ui_core

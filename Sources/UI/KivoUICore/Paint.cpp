/*
 * Holds the geometry and arithmetic behind shapes, colours and paths. A hit test first narrows the
 * layout rectangle to the one the outline takes, rejects points outside it, and only then applies
 * the test for the outline's kind. A path's bounds and hash are worked out from its element list
 * on each call, with nothing cached.
 */
#include "KivoUICore/Paint.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "KivoUICore/Path.hpp"

namespace kivo::ui_core {

// In a 300 by 100 rectangle at the origin, a circle takes the 100 by 100 square that starts at x
// 100.
Rect ShapeOutline::pathBounds(const Rect& rect) const {
  if (kind != Kind::circle && kind != Kind::arc) return rect;
  const double side = std::min(rect.width, rect.height);
  return {rect.midX() - side / 2, rect.midY() - side / 2, side, side};
}

bool ShapeOutline::contains(const Rect& rect, Point p) const {
  const Rect r = pathBounds(rect);
  if (!r.contains(p)) return false;
  // Measures the distance to the nearest point of the rectangle shrunk by the radius. With 100 by
  // 40 and radius 10, the point (2, 2) is measured from (10, 10): 64 + 64 exceeds 100, so it is
  // outside. Limiting the radius to half of each side keeps the clamp's lower limit from passing
  // its upper one, which std::clamp does not allow.
  auto insideRounded = [&](double radius) {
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
      // The width left shrinks evenly towards the tip: halfway up a triangle with a base of 20,
      // towardsTip is 0.5 and points up to 5 from the middle are inside.
      const double off = std::abs(vertical ? p.x - r.midX() : p.y - r.midY()) / half;
      return off <= 1 - towardsTip;
    }
    // An arc is tested as its full disc, whatever its arcFraction.
    case Kind::circle:
    case Kind::arc:
    case Kind::ellipse: {
      const double dx = (p.x - r.midX()) / (r.width / 2), dy = (p.y - r.midY()) / (r.height / 2);
      return dx * dx + dy * dy <= 1;
    }
  }
  return true;
}

Color mix(const Color& from, const Color& to, double t) {
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return {lerp(from.red, to.red), lerp(from.green, to.green), lerp(from.blue, to.blue), lerp(from.opacity, to.opacity)};
}

Rect Path::bounds() const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto include = [&](Point p) {
    // The first point seeds the box, so a path that lies away from the origin does not stretch
    // back to it.
    if (!any) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      any = true;
      return;
    }
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  };
  for (const Element& e : elements_) {
    // A close element holds only a default point, which must not widen the box.
    if (e.kind == Element::Kind::close) continue;
    include(e.point);
    if (e.kind == Element::Kind::ellipse) include({e.point.x + e.size.width, e.point.y + e.size.height});
  }
  return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

std::uint64_t Path::hash() const {
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&h](std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0.0 to give equal
  // paths equal hashes.
  auto addDouble = [&add](double v) { add(std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v)); };
  for (const Element& e : elements_) {
    add(std::uint64_t(e.kind));
    addDouble(e.point.x);
    addDouble(e.point.y);
    addDouble(e.size.width);
    addDouble(e.size.height);
  }
  return h;
}

}  // namespace kivo::ui_core

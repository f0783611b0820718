#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace kivo::ui_core {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

// Points and sizes in points; y grows downwards, x towards the trailing edge.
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

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  bool isEmpty() const { return !(width > 0 && height > 0); }
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  bool intersects(const Rect& o) const {
    return !isEmpty() && !o.isEmpty() && o.x < maxX() && x < o.maxX() && o.y < maxY() && y < o.maxY();
  }
  Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
  Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, std::max(0.0, width - 2 * dx), std::max(0.0, height - 2 * dy)}; }
  Rect intersection(const Rect& o) const {
    const double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // The smallest rectangle holding both; an empty rectangle adds nothing.
  Rect united(const Rect& o) const {
    if (o.isEmpty()) return *this;
    if (isEmpty()) return o;
    const double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
  }
  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  bool operator==(const EdgeInsets&) const = default;

  static constexpr EdgeInsets all(double length) { return {length, length, length, length}; }
  static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
    return {vertical, horizontal, vertical, horizontal};
  }
};

enum class Edge { top, leading, bottom, trailing };

// A set of edges, for padding the named ones only.
enum class EdgeSet : unsigned {
  none = 0,
  top = 1,
  leading = 2,
  bottom = 4,
  trailing = 8,
  horizontal = 2 | 8,
  vertical = 1 | 4,
  all = 15
};
constexpr EdgeSet operator|(EdgeSet a, EdgeSet b) { return EdgeSet(unsigned(a) | unsigned(b)); }
constexpr bool contains(EdgeSet set, EdgeSet edge) { return (unsigned(set) & unsigned(edge)) != 0; }

enum class Axis { horizontal, vertical };

// Which axes a scroll view moves along, or which axes a fixed size holds.
struct Axes {
  bool horizontal = false;
  bool vertical = false;
  bool operator==(const Axes&) const = default;
  static constexpr Axes both() { return {true, true}; }
};

// A point of a view's bounds in unit coordinates: (0, 0) the top-leading corner, (1, 1) the
// bottom-trailing one.
struct UnitPoint {
  double x = 0;
  double y = 0;
  bool operator==(const UnitPoint&) const = default;

  static constexpr UnitPoint topLeading() { return {0, 0}; }
  static constexpr UnitPoint top() { return {0.5, 0}; }
  static constexpr UnitPoint topTrailing() { return {1, 0}; }
  static constexpr UnitPoint leading() { return {0, 0.5}; }
  static constexpr UnitPoint center() { return {0.5, 0.5}; }
  static constexpr UnitPoint trailing() { return {1, 0.5}; }
  static constexpr UnitPoint bottomLeading() { return {0, 1}; }
  static constexpr UnitPoint bottom() { return {0.5, 1}; }
  static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
};

enum class HorizontalAlignment { leading, center, trailing };
// The baselines align the first or last line of text of each child (a child without text aligns its
// bottom edge).
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;
  bool operator==(const Alignment&) const = default;

  static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
  static constexpr Alignment center() { return {}; }
  static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
  static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
  static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
  static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }
};

// What a parent offers a child on each axis: nothing (unspecified: the child's ideal length), a
// finite length, or infinity (as much as the child wants).
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const ProposedSize&) const = default;

  static constexpr ProposedSize unspecified() { return {}; }
  static constexpr ProposedSize zero() { return {0.0, 0.0}; }
  static constexpr ProposedSize infinite() { return {infinity, infinity}; }
  static ProposedSize of(Size size) { return {size.width, size.height}; }
  std::optional<double> along(Axis axis) const { return axis == Axis::horizontal ? width : height; }
  // The size with an unspecified axis replaced by `fallback`'s.
  Size replacingUnspecified(Size fallback) const { return {width.value_or(fallback.width), height.value_or(fallback.height)}; }
};

}  // namespace kivo::ui_core

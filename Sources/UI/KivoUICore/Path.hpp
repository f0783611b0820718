#pragma once

#include <cstdint>
#include <vector>

#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {

// A drawn outline of straight segments and ellipses, in the coordinates of the shape that holds it
// (its frame's top-leading corner is the origin). Charts build one path per layer (a grid, a line,
// the area under it, the markers) instead of one view per data point.
class Path {
 public:
  struct Element {
    enum class Kind : std::uint8_t { move, line, close, ellipse };
    Kind kind = Kind::move;
    Point point;  // move and line: the point; ellipse: the bounding rectangle's origin
    Size size;    // ellipse: the bounding rectangle's size
    bool operator==(const Element&) const = default;
  };

  void move(Point to) { elements_.push_back({Element::Kind::move, to, {}}); }
  // A segment from the current point; a line without a current point starts the subpath there.
  void line(Point to) { elements_.push_back({Element::Kind::line, to, {}}); }
  void close() { elements_.push_back({Element::Kind::close, {}, {}}); }
  // A closed ellipse inside `rect`, a subpath of its own.
  void addEllipse(const Rect& rect) { elements_.push_back({Element::Kind::ellipse, rect.origin(), rect.size()}); }
  void reserve(std::size_t count) { elements_.reserve(count); }

  const std::vector<Element>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  // The smallest rectangle holding every point and ellipse (empty for an empty path).
  Rect bounds() const;
  // A hash of the elements, so that the display list sees a changed path as a change.
  std::uint64_t hash() const;

  bool operator==(const Path&) const = default;

 private:
  std::vector<Element> elements_;
};

}  // namespace kivo::ui_core

#pragma once

#include "KivoUICore/LengthBounds.hpp"

namespace kivo::provider_rail_view {

// The side rail's width bounds in points. The constructor is the only way to build one and
// normalises its arguments: the minimum is finite and not negative (else 0), the maximum at least
// the minimum (+infinity when not finite), the ideal within both (the minimum when not finite).
class RailViewWidth {
 public:
  RailViewWidth(double minWidth, double idealWidth, double maxWidth)
      : bounds_(ui_core::LengthBounds::normalized(minWidth, idealWidth, maxWidth)) {}

  // 180 / 240 / 400, the width a rail and the root view start with.
  static RailViewWidth defaultWidth() { return RailViewWidth(180, 240, 400); }

  double minWidth() const { return bounds_.lower; }
  double idealWidth() const { return bounds_.ideal; }
  double maxWidth() const { return bounds_.upper; }

  // `width` limited to the bounds; not finite gives the minimum.
  double clamped(double width) const { return bounds_.clamped(width); }
  RailViewWidth withIdealWidth(double width) const { return RailViewWidth(minWidth(), width, maxWidth()); }

  friend bool operator==(const RailViewWidth&, const RailViewWidth&) = default;

 private:
  ui_core::LengthBounds bounds_;
};

}  // namespace kivo::provider_rail_view

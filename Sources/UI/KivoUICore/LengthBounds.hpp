#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo::ui_core {

// A resizable length in points: a lower bound, the length taken and an upper bound, always
// normalised so that 0 <= lower <= ideal <= upper, lower and ideal finite, upper possibly +infinity.
// The pane-size records of the workbench (rail width, footer height) are built on it.
struct LengthBounds {
  double lower = 0;
  double ideal = 0;
  double upper = std::numeric_limits<double>::infinity();

  // Lower: the given one when finite and not negative, else 0. Upper: when finite the larger of it
  // and the lower bound, else +infinity. Ideal: the given one when finite, else the lower bound;
  // then raised to the lower and lowered to the upper bound.
  static LengthBounds normalized(double lower, double ideal, double upper) {
    LengthBounds bounds;
    bounds.lower = std::isfinite(lower) && lower >= 0 ? lower : 0;
    bounds.upper = std::isfinite(upper) ? std::max(upper, bounds.lower) : std::numeric_limits<double>::infinity();
    bounds.ideal = bounds.clamped(ideal);
    return bounds;
  }

  // `length` limited to lower ... upper; a length that is not finite gives the lower bound.
  double clamped(double length) const {
    if (!std::isfinite(length)) return lower;
    return std::min(std::max(length, lower), upper);
  }

  friend bool operator==(const LengthBounds&, const LengthBounds&) = default;
};

}  // namespace kivo::ui_core

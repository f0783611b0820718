/*
 * Computes player page sizes from the width and height passed in; the one thing shared is a
 * constant table of standard numbers. The control area and the button size both start from
 * buttonWidth, so row height and button size follow the same spacing.
 */
#include "KivoUI/Controls/AppResponsivePlayerLayoutMetrics.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::kivo_ui {

namespace {
bool usable(double length) { return std::isfinite(length) && length > 0; }
}  // namespace

const AppResponsivePlayerLayoutMetrics& AppResponsivePlayerLayoutMetrics::standard() {
  // The values are matched by position to the fields in the header, so moving or inserting a field
  // there shifts every number after it.
  static const AppResponsivePlayerLayoutMetrics metrics{{400, 250}, 250, 200, 768, 250, 450, 24, 36,
                                                        48,         150, 270, 450, 12,  20,  44,  72};
  return metrics;
}

// A height equal to a threshold stays in the lower band: with the standard numbers 250 gives 24,
// 450 gives 36 and 451 gives 48.
double AppResponsivePlayerLayoutMetrics::stateHeight(double availableHeight) const {
  if (availableHeight <= compactStateHeightThreshold) return compactStateHeight;
  if (availableHeight > expandedStateHeightThreshold) return expandedStateHeight;
  return regularStateHeight;
}

// The width one of the five buttons may take beside its four gaps.
static double buttonWidth(const AppResponsivePlayerLayoutMetrics& m, double width) {
  return (width - 4 * m.controlButtonSpacing) / 5;
}

double AppResponsivePlayerLayoutMetrics::controlAreaHeight(double width, double height, double preferredHeight) const {
  if (!usable(width) || !usable(height)) return 0;
  // With the standard numbers, 400 by 300 and a preferred height of 120 give a button width of
  // (400 - 48) / 5 = 70.4, limited to 44, so the row needs 64. The offer is min(120, 80, 75) = 75,
  // which wins.
  const double rowNeed = std::clamp(buttonWidth(*this, width), 0.0, controlButtonMinimumSize) + controlButtonBottomPadding;
  const double offered = std::max(0.0, std::min({preferredHeight, width / 5, height / 4}));
  return rowNeed > offered ? rowNeed : offered;
}

double AppResponsivePlayerLayoutMetrics::controlButtonSize(double width, double height) const {
  if (!usable(width) || !usable(height)) return 0;
  // The outer max matters for narrow widths: at 40 the gaps alone take 48 and the button width is
  // negative.
  return std::max(0.0, std::min({buttonWidth(*this, width), height - controlButtonBottomPadding, controlButtonMaximumSize}));
}

double AppResponsivePlayerLayoutMetrics::centeredOffset(double container, double content) {
  if (!std::isfinite(container) || !std::isfinite(content)) return 0;
  return std::max(0.0, (container - std::max(content, 0.0)) / 2);
}

}  // namespace kivo::kivo_ui

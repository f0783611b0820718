#pragma once

#include "KivoUICore/Geometry.hpp"

namespace kivo::kivo_ui {

// The sizes and thresholds by which a media player page follows its window: the state height and
// height of its control area, the size of its five playback buttons, whether its secondary column
// shows and whether its content is squeezed. Plain numbers; any thread.
struct AppResponsivePlayerLayoutMetrics {
  ui_core::Size minimumWindowSize;
  double controlMinimumHeight;
  double contentMinimumHeight;
  double secondaryColumnMinimumWidth;
  double compactStateHeightThreshold;
  double expandedStateHeightThreshold;
  double compactStateHeight;
  double regularStateHeight;
  double expandedStateHeight;
  double emptyControlHeight;
  double secondaryColumnDropHeightThreshold;
  double secondaryColumnMinimumHeight;
  double controlButtonSpacing;
  double controlButtonBottomPadding;
  double controlButtonMinimumSize;
  double controlButtonMaximumSize;

  static const AppResponsivePlayerLayoutMetrics& standard();

  double stateHeight(double availableHeight) const;
  // Never less than the button row needs; 0 for a width or height that is not finite and positive.
  double controlAreaHeight(double width, double height, double preferredHeight) const;
  double controlButtonSize(double width, double height) const;
  bool showsSecondaryColumn(double width) const { return width > secondaryColumnMinimumWidth; }
  bool isContentSqueezed(double height) const { return height - controlMinimumHeight <= contentMinimumHeight; }
  // The offset that centres content in a container without pushing it before the container's start.
  static double centeredOffset(double container, double content);

  bool operator==(const AppResponsivePlayerLayoutMetrics&) const = default;
};

}  // namespace kivo::kivo_ui

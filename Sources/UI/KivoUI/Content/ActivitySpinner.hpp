#pragma once

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The indeterminate activity indicator of the banners and overlays: a ring of eight dots, 20 points
// across, with a bright head and a fading tail that sweeps back and forth while it is shown (held
// still where the user asks for less motion). Screen readers meet one progress indicator.
struct ActivitySpinner {
  static constexpr double naturalSize = 20;
  static constexpr int dotCount = 8;

  // The opacity of dot `index` (0 at the top, then clockwise) at the start and the end of a sweep.
  static double dotOpacity(int index, bool swept);

  bool operator==(const ActivitySpinner&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

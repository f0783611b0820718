#pragma once

#include <functional>
#include <optional>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::workbench_root_view {

// Two panes side by side (horizontal) or one above the other (vertical) with a divider the user
// drags. One of them, `sizedPane`, has the length bounds; the other takes what is left, never less
// than `otherMinimum` (the sized pane gives way first, down to its minimum). The length shown is
// `length` (the owner's value) until a drag moves it; a finished drag hands the sized pane's new
// length, clamped to its bounds, to `onResize`, and the pane keeps that length until the owner's
// value changes. The owner clamps and stores; this view only draws. Main actor.
struct WorkbenchSplitPane {
  enum class SizedPane { first, second };

  ui_core::Axis axis = ui_core::Axis::horizontal;
  ui_core::AnyView first;
  ui_core::AnyView second;
  SizedPane sizedPane = SizedPane::first;
  double minimum = 0;
  double length = 0;
  double maximum = ui_core::infinity;
  double otherMinimum = 0;
  // A soft shadow along the divider while nobody drags it.
  bool restingShadow = false;
  std::function<void(double)> onResize;

  // The width of the divider's grip, centred on the boundary; it takes no layout room.
  static constexpr double gripThickness = 6;

  // `wanted` within the sized pane's bounds: a max below the min counts as the min, a length that
  // is not finite as the min, a negative min as 0.
  static double fittedLength(double wanted, double minimum, double maximum);

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::workbench_root_view

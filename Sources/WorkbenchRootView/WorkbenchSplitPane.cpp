#include "WorkbenchRootView/WorkbenchSplitPane.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::workbench_root_view {

using namespace ui_core;

namespace {

// What a drag leaves behind: the length it gave and the owner's length it started from, so that a
// new value from the owner wins again.
struct SplitDragState {
  std::optional<double> startLength;
  std::optional<double> length;
  double ownerLength = 0;
  bool operator==(const SplitDragState&) const = default;
};

}  // namespace

double WorkbenchSplitPane::fittedLength(double wanted, double minimum, double maximum, double otherMinimum,
                                        double total) {
  const double lower = std::isfinite(minimum) ? std::max(0.0, minimum) : 0.0;
  const double upper = std::max(lower, std::isnan(maximum) ? infinity : maximum);
  double length = std::isfinite(wanted) ? std::clamp(wanted, lower, upper) : lower;
  if (std::isfinite(total)) length = std::min(length, total - std::max(0.0, otherMinimum));
  return std::max(0.0, length);
}

AnyView WorkbenchSplitPane::body(ViewContext& context) const {
  const auto drag = context.state(SplitDragState{});
  const bool horizontal = axis == Axis::horizontal;
  const SplitDragState current = drag.get();
  const double shown = current.length && current.ownerLength == length ? *current.length : length;
  const bool dragging = current.startLength.has_value();

  return GeometryReader([split = *this, drag, shown, dragging, horizontal](Size size) {
    const double total = horizontal ? size.width : size.height;
    const double sized = fittedLength(shown, split.minimum, split.maximum, split.otherMinimum, total);
    const bool firstSized = split.sizedPane == SizedPane::first;
    const double firstLength = firstSized ? sized : std::max(0.0, total - sized);
    const double sign = firstSized ? 1 : -1;
    auto lengthFor = [split, total, sign](const SplitDragState& state, const DragValue& value, bool horizontal) {
      const Size moved = value.translation();
      const double delta = (horizontal ? moved.width : moved.height) * sign;
      return fittedLength(state.startLength.value_or(0) + delta, split.minimum, split.maximum, split.otherMinimum, total);
    };
    DragGesture gesture{
        .minimumDistance = 1,
        .onChanged =
            [drag, sized, lengthFor, horizontal, owner = split.length](const DragValue& value) {
              SplitDragState state = drag.get();
              if (!state.startLength) state.startLength = sized;
              state.length = lengthFor(state, value, horizontal);
              state.ownerLength = owner;
              drag.set(state);
            },
        .onEnded =
            [drag, sized, lengthFor, horizontal, owner = split.length, onResize = split.onResize](const DragValue& value) {
              SplitDragState state = drag.get();
              if (!state.startLength) state.startLength = sized;
              const double ended = lengthFor(state, value, horizontal);
              drag.set(SplitDragState{std::nullopt, ended, owner});
              if (onResize) onResize(ended);
            },
    };
    const AnyView grip = Rectangle(clearColor)
                             .frame(horizontal ? std::optional(gripThickness) : std::nullopt,
                                    horizontal ? std::nullopt : std::optional(gripThickness))
                             .contentShape(ShapeOutline::rectangle())
                             .cursor(horizontal ? Cursor::resizeLeftRight : Cursor::resizeUpDown)
                             .gesture(gesture)
                             .accessibilityHidden();
    const AnyView shadow =
        split.restingShadow && !dragging
            ? Fill(LinearGradient{{blackColor.withOpacity(0.08), clearColor},
                                  horizontal ? UnitPoint::leading() : UnitPoint::top(),
                                  horizontal ? UnitPoint::trailing() : UnitPoint::bottom()})
                  .frame(horizontal ? std::optional(4.0) : std::nullopt, horizontal ? std::nullopt : std::optional(4.0))
                  .allowsHitTesting(false)
            : AnyView();
    // The grip straddles the boundary: it lies over the end of the first pane, moved out by half.
    const double half = gripThickness / 2;
    if (horizontal) {
      AnyView firstPane = split.first.frame(firstLength, std::nullopt).frame(FlexibleFrame{.maxHeight = infinity});
      AnyView secondPane = split.second.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
      return HStack({firstPane, secondPane.overlay(shadow, Alignment::leading())}, {.spacing = 0})
          .overlay(grip.offset(firstLength - half, 0), Alignment::leading());
    }
    AnyView firstPane = split.first.frame(std::nullopt, firstLength).frame(FlexibleFrame{.maxWidth = infinity});
    AnyView secondPane = split.second.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
    return VStack({firstPane, secondPane.overlay(shadow, Alignment::top())}, {.spacing = 0})
        .overlay(grip.offset(0, firstLength - half), Alignment::top());
  });
}

}  // namespace kivo::workbench_root_view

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

double WorkbenchSplitPane::fittedLength(double wanted, double minimum, double maximum) {
  const double lower = std::isfinite(minimum) ? std::max(0.0, minimum) : 0.0;
  const double upper = std::max(lower, std::isnan(maximum) ? infinity : maximum);
  return std::isfinite(wanted) ? std::clamp(wanted, lower, upper) : lower;
}

AnyView WorkbenchSplitPane::body(ViewContext& context) const {
  const auto drag = context.state(SplitDragState{});
  const bool horizontal = axis == Axis::horizontal;
  const SplitDragState current = drag.get();
  const double shown = fittedLength(current.length && current.ownerLength == length ? *current.length : length, minimum, maximum);
  const bool dragging = current.startLength.has_value();
  const bool firstSized = sizedPane == SizedPane::first;
  // Moving the divider towards the other pane grows the sized one.
  const double sign = firstSized ? 1 : -1;
  auto lengthFor = [split = *this, sign, horizontal](const SplitDragState& state, const DragValue& value) {
    const Size moved = value.translation();
    const double delta = (horizontal ? moved.width : moved.height) * sign;
    return fittedLength(state.startLength.value_or(0) + delta, split.minimum, split.maximum);
  };
  DragGesture gesture{
      .minimumDistance = 1,
      .onChanged =
          [drag, shown, lengthFor, owner = length](const DragValue& value) {
            SplitDragState state = drag.get();
            if (!state.startLength) state.startLength = shown;
            state.length = lengthFor(state, value);
            state.ownerLength = owner;
            drag.set(state);
          },
      .onEnded =
          [drag, shown, lengthFor, owner = length, onResize = onResize](const DragValue& value) {
            SplitDragState state = drag.get();
            if (!state.startLength) state.startLength = shown;
            const double ended = lengthFor(state, value);
            drag.set(SplitDragState{std::nullopt, ended, owner});
            if (onResize) onResize(ended);
          },
  };
  auto across = [horizontal](std::optional<double> length) {
    return horizontal ? std::pair{length, std::optional<double>()} : std::pair{std::optional<double>(), length};
  };
  const auto [gripWidth, gripHeight] = across(gripThickness);
  const AnyView grip = Rectangle(clearColor)
                           .frame(gripWidth, gripHeight)
                           .contentShape(ShapeOutline::rectangle())
                           .cursor(horizontal ? Cursor::resizeLeftRight : Cursor::resizeUpDown)
                           .gesture(gesture)
                           .accessibilityHidden();
  const auto [shadowWidth, shadowHeight] = across(4.0);
  // Dark at the divider, fading into the other pane.
  const UnitPoint nearSide = firstSized ? (horizontal ? UnitPoint::leading() : UnitPoint::top())
                                        : (horizontal ? UnitPoint::trailing() : UnitPoint::bottom());
  const UnitPoint farSide = firstSized ? (horizontal ? UnitPoint::trailing() : UnitPoint::bottom())
                                       : (horizontal ? UnitPoint::leading() : UnitPoint::top());
  const AnyView shadow = restingShadow && !dragging
                             ? Fill(LinearGradient{{blackColor.withOpacity(0.08), clearColor}, nearSide, farSide})
                                   .frame(shadowWidth, shadowHeight)
                                   .allowsHitTesting(false)
                             : AnyView();
  // The sized pane is laid out first (a higher priority) between its minimum and its length; the
  // other takes the rest, never less than its own minimum. The grip straddles the boundary.
  const double half = gripThickness / 2;
  const Alignment start = horizontal ? Alignment::leading() : Alignment::top();
  const Alignment end = horizontal ? Alignment::trailing() : Alignment::bottom();
  FlexibleFrame sizedFrame = horizontal ? FlexibleFrame{.minWidth = std::min(minimum, shown), .idealWidth = shown, .maxWidth = shown,
                                                        .maxHeight = infinity}
                                        : FlexibleFrame{.maxWidth = infinity, .minHeight = std::min(minimum, shown),
                                                        .idealHeight = shown, .maxHeight = shown};
  const FlexibleFrame otherFrame = horizontal ? FlexibleFrame{.minWidth = otherMinimum, .maxWidth = infinity, .maxHeight = infinity}
                                              : FlexibleFrame{.maxWidth = infinity, .minHeight = otherMinimum, .maxHeight = infinity};
  AnyView sized = (firstSized ? first : second).frame(sizedFrame).layoutPriority(1);
  AnyView other = (firstSized ? second : first).frame(otherFrame).overlay(shadow, firstSized ? start : end);
  std::vector<AnyView> panes = firstSized ? std::vector<AnyView>{sized, other} : std::vector<AnyView>{other, sized};
  AnyView stack = horizontal ? HStack(std::move(panes), {.spacing = 0}) : VStack(std::move(panes), {.spacing = 0});
  // Over both panes, `shown` from the sized pane's outer edge (where the boundary is unless the
  // split is too short for both minimums).
  const double at = firstSized ? shown - half : -(shown - half);
  return stack.overlay(grip.offset(horizontal ? at : 0, horizontal ? 0 : at), firstSized ? start : end);
}

}  // namespace kivo::workbench_root_view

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

// The sized pane's length as last laid out, and the length it was asked to take then.
struct DrawnLength {
  double length = 0;
  double asked = 0;
  bool operator==(const DrawnLength&) const = default;
};

// What a drag ends on: the pointer's length, but never more than the sized pane was drawn at when
// the other pane's minimum held it back from the length last asked (the divider stays where the
// boundary is).
double endedLength(double pointer, double asked, const std::optional<DrawnLength>& drawn) {
  if (drawn && drawn->asked == asked && drawn->length < asked - 0.5) return std::min(pointer, drawn->length);
  return pointer;
}

}  // namespace

double WorkbenchSplitPane::fittedLength(double wanted, double minimum, double maximum) {
  const double lower = std::isfinite(minimum) ? std::max(0.0, minimum) : 0.0;
  const double upper = std::max(lower, std::isnan(maximum) ? infinity : maximum);
  return std::isfinite(wanted) ? std::clamp(wanted, lower, upper) : lower;
}

AnyView WorkbenchSplitPane::body(ViewContext& context) const {
  const auto drag = context.state(SplitDragState{});
  // The sized pane's length as last laid out, which the other pane's minimum can make shorter
  // than the length asked for.
  const auto drawn = context.state(std::optional<DrawnLength>());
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
          [drag, drawn, shown, lengthFor, owner = length, onResize = onResize](const DragValue& value) {
            SplitDragState state = drag.get();
            if (!state.startLength) state.startLength = shown;
            const double ended = endedLength(lengthFor(state, value), state.length.value_or(shown), drawn.get());
            drag.set(SplitDragState{std::nullopt, ended, owner});
            if (onResize) onResize(ended);
          },
  };
  auto across = [horizontal](std::optional<double> length) {
    return horizontal ? std::pair{length, std::optional<double>()} : std::pair{std::optional<double>(), length};
  };
  // The grip is two halves, one along each pane's edge at the boundary, each over its own pane's
  // content: wherever the panes end up (a pane's limit, the other's minimum), the grip is where the
  // boundary is drawn.
  const auto [gripWidth, gripHeight] = across(gripThickness / 2);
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
  // other takes the rest, never less than its own minimum. Each pane clips what it draws to its
  // region.
  const Alignment start = horizontal ? Alignment::leading() : Alignment::top();
  const Alignment end = horizontal ? Alignment::trailing() : Alignment::bottom();
  // Across the split both panes take exactly its length (a minimum of 0 there), so content taller
  // or wider than the split is cut at the split's edges too.
  FlexibleFrame sizedFrame = horizontal ? FlexibleFrame{.minWidth = std::min(minimum, shown), .idealWidth = shown, .maxWidth = shown,
                                                        .minHeight = 0, .maxHeight = infinity}
                                        : FlexibleFrame{.minWidth = 0, .maxWidth = infinity, .minHeight = std::min(minimum, shown),
                                                        .idealHeight = shown, .maxHeight = shown};
  const FlexibleFrame otherFrame = horizontal
                                       ? FlexibleFrame{.minWidth = otherMinimum, .maxWidth = infinity, .minHeight = 0, .maxHeight = infinity}
                                       : FlexibleFrame{.minWidth = 0, .maxWidth = infinity, .minHeight = otherMinimum, .maxHeight = infinity};
  const AnyView measure = GeometryReader([drawn, horizontal, shown](Size size) {
    const DrawnLength now{horizontal ? size.width : size.height, shown};
    return Fill(clearColor).onAppear([drawn, now] { drawn.set(now); }).onChange(now, [drawn, now] { drawn.set(now); });
  });
  const Alignment sizedInner = firstSized ? end : start, otherInner = firstSized ? start : end;
  AnyView sized = (firstSized ? first : second)
                      .frame(sizedFrame)
                      .clipped()
                      .background(measure)
                      .overlay(grip, sizedInner)
                      .layoutPriority(1);
  AnyView other = (firstSized ? second : first).frame(otherFrame).clipped().overlay(shadow, otherInner).overlay(grip, otherInner);
  std::vector<AnyView> panes = firstSized ? std::vector<AnyView>{sized, other} : std::vector<AnyView>{other, sized};
  return horizontal ? HStack(std::move(panes), {.spacing = 0}) : VStack(std::move(panes), {.spacing = 0});
}

}  // namespace kivo::workbench_root_view

/*
 * Lays out one button per option and marks the one whose index equals the caller's binding. A
 * press writes the index to that binding, while the hovered index is view state shared by all
 * segments, so one segment at most is hovered. The theme and the reduced motion setting are read
 * once per build and decide the colours and whether changes animate.
 */
#include "KivoUI/Controls/AppSegmentedControl.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

constexpr double labelMargin = 8;
// Kept finite on purpose: body uses it as the maximum width of each label, and the stack's sharing
// of space depends on the labels differing in how far they can still grow.
constexpr double widestSegment = 1e6;  // wider than any window

}  // namespace


AppSegmentedControl::AppSegmentedControl(std::vector<std::string> options, Binding<int> selection,
                                         std::optional<double> maxWidth,
                                         std::optional<std::vector<std::string>> accessibilityIdentifiers)
    : options_(std::move(options)), selection_(std::move(selection)), maxWidth_(maxWidth),
      accessibilityIdentifiers_(std::move(accessibilityIdentifiers)) {}

// Example: with 1 hovered, entering 2 gives 2; if the leave of 1 arrives afterwards, 1 is not the
// hovered index and 2 stays. A leave of 2 then gives none.
std::optional<int> AppSegmentedControl::hoveredAfter(std::optional<int> hovered, int index, bool entered) {
  if (entered) return index;
  return hovered == index ? std::nullopt : hovered;
}

AnyView AppSegmentedControl::body(ViewContext& context) const {
  const auto reading = detail::readThemeAndMotion(context);
  const KivoUITheme& theme = *reading.first;
  const bool reduces = reading.second;
  const auto hoveredIndex = context.state(std::optional<int>());
  // Compared with each index below and never used to index options_, so a value such as -1 simply
  // matches no segment.
  const int selected = selection_.get();

  // One segment per option, identified by its place.
  std::vector<AnyView> segments;
  for (int i = 0; i < int(options_.size()); ++i) {
    // The selected segment never counts as hovered, so its primary fill is not replaced by the
    // faint hover fill.
    const bool isSelected = selected == i, isHovered = hoveredIndex.get() == i && !isSelected;
    const Color fill = isSelected ? theme.primary() : (isHovered ? theme.textSecondary().withOpacity(0.1) : clearColor);
    // Every segment keeps its whole label with a margin: a wide finite bound (not infinity) makes the
    // segment with the longest label the least flexible, so the stack serves it first and the
    // others share what it leaves; segments whose labels fit their share take equal widths.
    const AnyView label = Text(options_[std::size_t(i)])
                              .font(Font::system(TextStyle::caption, FontWeight::medium))
                              .lineLimit(1)
                              .fixedSize(true, false)
                              .foregroundColor(isSelected ? theme.textOnPrimary() : theme.textSecondary())
                              .padding(EdgeSet::horizontal, labelMargin)
                              .frame(FlexibleFrame{.maxWidth = widestSegment})
                              .padding(EdgeInsets{4, 0, 4, 0})
                              .background(RoundedRectangle(6, fill))
                              .contentShape(ShapeOutline::rectangle());
    AnyView button = Button(label, [selection = selection_, i] {
                       // Pressing the segment that is already selected writes nothing, so the
                       // caller's binding sees real changes only. The selection is read at the
                       // time of the press, not when the view was built.
                       if (selection.get() != i) selection.set(i);
                     })
                         .accessibilityLabel(options_[std::size_t(i)])
                         .accessibilityValue(isSelected ? "selected" : "not selected")
                         .accessibilitySelected(isSelected)
                         .onHover([hoveredIndex, i, reduces](bool entered) {
                           // The state is read when the event arrives, since another segment may
                           // have changed it after this closure was made.
                           const auto next = hoveredAfter(hoveredIndex.get(), i, entered);
                           KivoMotion::withOptionalAnimation(reduces ? std::nullopt : std::optional(KivoMotion::hover),
                                                             [&] { hoveredIndex.set(next); });
                         });
    // The identifier list may be shorter than the options; segments past its end go without one.
    if (accessibilityIdentifiers_ && std::size_t(i) < accessibilityIdentifiers_->size())
      button = button.accessibilityIdentifier((*accessibilityIdentifiers_)[std::size_t(i)]);
    segments.push_back(std::move(button));
  }
  // The border lies on top of the segments, so it is taken out of hit testing to let presses
  // through to the buttons.
  AnyView control = HStack(std::move(segments), {.spacing = 2})
                        .padding(2)
                        .background(RoundedRectangle(8, theme.textSecondary().withOpacity(0.06)))
                        .overlay(Shape(ShapeOutline::roundedRectangle(8), std::nullopt, theme.dividerStrong(), StrokeStyle{})
                                     .allowsHitTesting(false));
  if (maxWidth_) control = control.frame(FlexibleFrame{.maxWidth = *maxWidth_});
  // The animation is tied to the selected index, so a selection changed by the caller animates as
  // well as one changed by a press. With reduced motion there is none.
  return control.animation(reduces ? std::nullopt : std::optional(KivoMotion::selection), selected);
}

}  // namespace kivo::kivo_ui

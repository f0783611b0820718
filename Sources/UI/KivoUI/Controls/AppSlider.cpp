/*
 * Draws a track, a filled part and a knob from the bound value, and turns pointer positions back
 * into values. Drawing and input use the same geometry: the knob's centre travels from half a knob
 * inside one end to half a knob inside the other. Taps and drags both go through valueAt and write
 * to the binding, and the knob's place is derived from that value when body runs.
 */
#include "KivoUI/Controls/AppSlider.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppSlider::AppSlider(Binding<double> value, double lower, double upper, Color tint, std::string accessibilityLabel,
                     std::string accessibilityValue)
    : value_(std::move(value)),
      lower_(lower),
      upper_(upper),
      tint_(tint),
      accessibilityLabel_(std::move(accessibilityLabel)),
      accessibilityValue_(std::move(accessibilityValue)) {}

// Example: for width 214 and the range 0 to 100 the travel is 200, so x = 107 gives (107 - 7) /
// 200 = 0.5 and the value 50, while x = 3 is limited to 0.
double AppSlider::valueAt(double x, double width, double lower, double upper) {
  const double travel = width - knobDiameter;
  // Written as negated comparisons so that NaN also ends here. A track no wider than the knob or
  // an empty range gives lower and avoids a division by zero.
  if (!(travel > 0) || !(upper > lower)) return lower;
  const double fraction = std::clamp((x - knobDiameter / 2) / travel, 0.0, 1.0);
  return lower + fraction * (upper - lower);
}

AnyView AppSlider::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  // Where the pointer last was over the slider: a click without movement moves the knob there.
  const auto pointer = context.state(std::make_shared<double>(0)).get();
  const double current = value_.get();
  // A value that is NaN or infinite, or an empty range, puts the knob at the start; values outside
  // the range are limited for drawing without being written back.
  const double fraction = upper_ > lower_ && std::isfinite(current) ? std::clamp((current - lower_) / (upper_ - lower_), 0.0, 1.0) : 0;
  const Color track = theme->textSecondary().withOpacity(0.2);
  // Copied into locals so that the closures below capture values and not this slider, which they
  // could outlive.
  const auto value = value_;
  const double lower = lower_, upper = upper_;
  const Color tint = tint_;
  return GeometryReader([=](Size size) {
           const double travel = std::max(0.0, size.width - knobDiameter);
           // The left edge of the knob, so its centre is at knobX + 7. The filled capsule is knobX
           // wide and starts at 7, which makes it end exactly under that centre.
           const double knobX = travel * fraction;
           auto write = [=](double x) { value.set(valueAt(x, size.width, lower, upper)); };
           return ZStack({Capsule(track).frame(std::nullopt, 4.0).padding(EdgeInsets{0, knobDiameter / 2, 0, knobDiameter / 2}),
                          Capsule(tint)
                              .frame(knobX, 4.0)
                              .offset(knobDiameter / 2, 0)
                              .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                          Circle(whiteColor)
                              .overlay(Shape(ShapeOutline::circle(), std::nullopt, track, StrokeStyle{0.5}))
                              .shadow(ShadowStyle{blackColor.withOpacity(0.15), 2, 0, 1})
                              .frame(knobDiameter, knobDiameter)
                              .offset(knobX, 0)
                              .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})},
                         Alignment::leading())
               .contentShape(ShapeOutline::rectangle())
               .onContinuousHover([pointer](HoverPhase phase) {
                 // An inactive phase leaves the last position as it was. The number is changed
                 // behind the shared pointer, without setting the state itself.
                 if (phase.active) *pointer = phase.location.x;
               })
               .onTapGesture([pointer, write] { write(*pointer); })
               .gesture(DragGesture{.minimumDistance = 0,
                                    .onChanged = [write](const DragValue& drag) { write(drag.location.x); },
                                    .onEnded = {}});
         })
      .frame(std::nullopt, height)
      .accessibilityElement(AccessibilityChildBehavior::ignore)
      .accessibilityRole(AccessibilityRole::slider)
      .accessibilityLabel(accessibilityLabel_)
      .accessibilityValue(accessibilityValue_);
}

}  // namespace kivo::kivo_ui

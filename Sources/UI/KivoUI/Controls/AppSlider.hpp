#pragma once

#include <functional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// A horizontal slider over lower ... upper without steps: a capsule track filled in `tint` up to
// the knob. Pressing or dragging anywhere along the track moves the knob there and writes the value
// on every move, during a drag too. Screen readers find a slider named `accessibilityLabel` with
// `accessibilityValue`.
class AppSlider {
 public:
  AppSlider(ui_core::Binding<double> value, double lower, double upper, Color tint, std::string accessibilityLabel,
            std::string accessibilityValue);

  // The value at `x` along a track of `width` (the knob's centre runs inside it, a knob's radius
  // from each end), limited to lower ... upper.
  static double valueAt(double x, double width, double lower, double upper);
  static constexpr double knobDiameter = 14;
  static constexpr double height = 20;

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  ui_core::Binding<double> value_;
  double lower_;
  double upper_;
  Color tint_;
  std::string accessibilityLabel_;
  std::string accessibilityValue_;
};

}  // namespace kivo::kivo_ui

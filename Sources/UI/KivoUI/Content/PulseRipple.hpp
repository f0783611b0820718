#pragma once

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A decorative disc of `color` at 0.3 filling what it is offered, at opacity 0.5 until shown; then
// it grows to 1.8 times its size while fading out, eased out over 1.5 s, again and again. It runs
// whatever the motion preference and lets clicks through.
struct PulseRipple {
  Color color;

  bool operator==(const PulseRipple&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

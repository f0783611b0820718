#pragma once

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Font.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The filled warning triangle in the theme's error colour, at the caller's point size and weight.
struct ErrorIconView {
  double size = 22;
  ui_core::FontWeight weight = ui_core::FontWeight::semibold;

  bool operator==(const ErrorIconView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The busy indicator of a whole area: the spinner, drawn at 0.8, 1 or 1.5 times its size, over an
// optional message (a key of the application's table) 16 points below, centred in all the space
// offered. No backdrop of its own: callers lay it over content or put it in its place.
struct AppLoadingOverlay {
  enum class Size { small, medium, large };

  std::optional<std::string> message;
  Size size = Size::medium;

  static double spinnerScale(Size size);

  bool operator==(const AppLoadingOverlay&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

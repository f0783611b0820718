#pragma once

#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A round badge: a symbol in `tint` on a disc of `backgroundTint`, `size` points across; under the
// pointer it brightens and glows softly in its tint.
struct AppAvatar {
  std::string systemImage;
  Color tint;
  Color backgroundTint;
  double size = 24;
  bool operator==(const AppAvatar&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The symbol's point size in an avatar of `size`: two thirds of it, never below 10.
double avatarSymbolSize(double size);

}  // namespace kivo::kivo_ui

#pragma once

#include <optional>
#include <string>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The decorative header of a sheet: a 120-point disc in a faint gradient of the tint and the theme's
// secondary primary carrying the symbol at 58 points in the full-strength gradient, and, with a
// title, a row of the small symbol and the title 8 points below, from the leading edge. The tint is
// the platform's accent colour when none is given.
struct AppSheetIconHeader {
  std::string systemImage;
  std::optional<ContentText> title;
  std::optional<Color> tint;

  bool operator==(const AppSheetIconHeader&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A caption between two hairlines across the width offered, separating groups of a list or form:
// the title (and a detail, when it has a character) in the theme's secondary text colour, centred
// between lines of that colour at 0.3 that share the rest of the width; 8 points above and below.
struct AppLabeledDivider {
  std::string title;
  std::optional<std::string> detail;

  bool operator==(const AppLabeledDivider&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

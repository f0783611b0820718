#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A collapsible card: a header row (chevron, optional symbol, localised title) that opens and
// closes the content below it, on a rounded material panel. Closed when made.
struct AppDisclosureCard {
  std::string title;  // a localisation key
  std::optional<std::string> icon;
  ui_core::AnyView content;

  bool operator==(const AppDisclosureCard&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

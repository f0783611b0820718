#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// One line that names something and lists short facts about it: a medium caption title, then each
// metadata text after a middle dot, all on one line each (truncated when the row is offered less).
// Blank metadata entries are dropped when the row is made; the title is in the theme's primary text
// colour and the dots and facts in its secondary one unless the caller gives colours.
struct AppIdentityRow {
  std::string title;
  std::vector<std::string> metadata;
  std::optional<Color> titleColor;
  std::optional<Color> metadataColor;

  static AppIdentityRow make(std::string title, std::vector<std::string> metadata, std::optional<Color> titleColor,
                             std::optional<Color> metadataColor);
  bool operator==(const AppIdentityRow&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A title followed by short metadata texts in one row. Blank metadata entries are dropped when the
// row is made.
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

// A title (and an optional detail) between two divider lines.
struct AppLabeledDivider {
  std::string title;
  std::optional<std::string> detail;

  bool operator==(const AppLabeledDivider&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

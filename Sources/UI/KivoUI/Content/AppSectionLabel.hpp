#pragma once

#include <optional>
#include <string>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The caption over a group of rows: the title in the caption style at semibold weight, in the
// caller's colour or else the active theme's secondary text colour (which follows a theme switch).
// No padding, case change or line limit: a long caption wraps.
struct AppSectionLabel {
  KivoTheme theme;
  std::string title;
  std::optional<Color> color;
  bool isLocalizedKey = false;  // a key of the application's string table, shown as itself untranslated

  // A string shown as it is.
  explicit AppSectionLabel(std::string title, std::optional<Color> color = std::nullopt)
      : title(std::move(title)), color(color) {}
  // A key of the application's string table.
  static AppSectionLabel localized(std::string key, std::optional<Color> color = std::nullopt);

  bool operator==(const AppSectionLabel& other) const {
    return title == other.title && color == other.color && isLocalizedKey == other.isLocalizedKey;
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

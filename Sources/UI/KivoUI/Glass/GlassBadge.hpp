#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A capsule status label: the text (an application string key) in caption, padded 8 by 4, on a fill
// of its style's colour at 0.15 (neutral: translucent material) with a hairline of it at 0.2
// (neutral: white). Five styles follow the theme; glow carries its own colour (fill at 0.2).
struct GlassBadge {
  struct Style {
    enum class Kind { neutral, success, warning, error, info, glow };
    Kind kind = Kind::neutral;
    Color color;  // glow only
    static Style of(Kind kind) { return {kind, {}}; }
    static Style glow(Color color) { return {Kind::glow, color}; }
    bool operator==(const Style&) const = default;
  };

  KivoTheme theme;
  std::string text;
  Style style;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The glass family's button, the standard button in one of four styles: a text button fills its
// width at the medium size; a symbol button is small and takes its own width.
class GlassButton {
 public:
  enum class Style { primary, secondary, ghost, danger };
  static AppButton::Style appStyle(Style style);

  // The title looked up in the application's string table.
  static GlassButton localized(std::string titleKey, Style style, std::function<void()> action);
  // With a table name, the title looked up as a key in that table of the view library's bundle (the
  // key itself when missing); without one, shown as it is.
  static GlassButton titled(std::string title, std::optional<std::string> tableName, Style style, std::function<void()> action);
  static GlassButton symbol(std::string systemImage, Style style, std::function<void()> action);

  ui_core::AnyView body() const { return ui_core::AnyView(appButton_); }

 private:
  explicit GlassButton(AppButton button) : appButton_(std::move(button)) {}
  AppButton appButton_;
};

}  // namespace kivo::kivo_ui

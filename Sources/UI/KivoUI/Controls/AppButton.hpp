#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The design system's push button: an optional symbol and a title in a rounded rectangle, in one of
// six looks and two sizes, with a hover fill and a slight scale; its colours come from the active theme.
class AppButton {
 public:
  enum class Style { primary, secondary, ghost, tonal, warning, destructive };
  enum class Size { small, medium };

  // The colours of one state.
  struct Look {
    ui_core::Color foreground;
    ui_core::Color fill;
    std::optional<ui_core::Color> border;
    double opacity = 1;
    bool operator==(const Look&) const = default;
  };
  static Look look(const KivoUITheme& theme, Style style, bool hovered, bool disabled);

  // A plain title, shown as written.
  AppButton(std::string title, std::optional<std::string> systemImage, Style style, Size size, bool fillsWidth,
            std::function<void()> action);
  // A title looked up in the application's string table when drawn.
  static AppButton localized(std::string key, std::optional<std::string> systemImage, Style style, Size size,
                             bool fillsWidth, std::function<void()> action);
  // The symbol alone.
  static AppButton iconOnly(std::string systemImage, Style style, Size size, std::function<void()> action);

  AppButton disabled(bool isDisabled) const;

  // Its action is a closure, so the view is evaluated again whenever its parent is.
  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string title_;
  bool titleIsKey_ = false;
  std::optional<std::string> systemImage_;
  bool showsTitle_ = true;
  Style style_;
  Size size_;
  bool fillsWidth_;
  bool isDisabled_ = false;
  std::function<void()> action_;
};

}  // namespace kivo::kivo_ui

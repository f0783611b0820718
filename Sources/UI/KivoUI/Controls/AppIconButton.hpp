#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The small square action button of toolbars and headers: a 14 × 14 symbol with an optional label on
// a faint neutral fill that darkens on hover and while the button is active.
class AppIconButton {
 public:
  enum class Size { compact, regular };

  struct Look {
    ui_core::Color fill;
    ui_core::Color border;
    bool operator==(const Look&) const = default;
  };
  static Look look(const KivoUITheme& theme, bool isActive, bool hovered);

  AppIconButton(std::string systemImage, std::optional<std::string> label, std::optional<ui_core::Color> tint, Size size,
                bool isActive, std::function<void()> action);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string systemImage_;
  std::optional<std::string> label_;
  std::optional<ui_core::Color> tint_;
  Size size_;
  bool isActive_;
  std::function<void()> action_;
};

}  // namespace kivo::kivo_ui

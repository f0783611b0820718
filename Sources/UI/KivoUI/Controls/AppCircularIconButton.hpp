#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Interaction.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// A round button: a symbol on a translucent disc with a thin ring and a soft shadow, at a diameter
// the caller picks; the ring takes the primary colour while active. Clicks count on the disc only.
class AppCircularIconButton {
 public:
  AppCircularIconButton(std::string systemImage, std::optional<std::string> accessibilityLabel,
                        std::optional<ui_core::Color> tint, double size, bool isActive, std::function<void()> action);

  static ui_core::Color ringColor(const KivoUITheme& theme, bool isActive, bool hovered);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string systemImage_;
  std::optional<std::string> accessibilityLabel_;
  std::optional<ui_core::Color> tint_;
  double size_;
  bool isActive_;
  std::function<void()> action_;
};

// One entry of a context menu: a title (a key of the application's string table, shown as its
// text there), an optional symbol and role; the menu draws it.
ui_core::MenuItem AppContextMenuRow(std::string title, std::optional<std::string> systemImage, std::function<void()> action,
                                    ui_core::ButtonRole role = ui_core::ButtonRole::none);

}  // namespace kivo::kivo_ui

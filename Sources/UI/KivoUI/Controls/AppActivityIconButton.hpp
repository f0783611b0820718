#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// One item of the activity bar: an 18-point symbol centred in the bar's width, with an accent bar
// at the leading edge while the item is the active one. The title is the help text only.
class AppActivityIconButton {
 public:
  AppActivityIconButton(std::string systemImage, std::string label, bool isActive, std::optional<ui_core::Color> activeTint,
                        std::optional<ui_core::Color> inactiveTint, std::optional<ui_core::Color> hoverTint,
                        std::optional<ui_core::Color> indicatorTint, std::function<void()> action);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string systemImage_;
  std::string label_;
  bool isActive_;
  std::optional<ui_core::Color> activeTint_, inactiveTint_, hoverTint_, indicatorTint_;
  std::function<void()> action_;
};

}  // namespace kivo::kivo_ui

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"

namespace kivo::kivo_ui {

// The pieces the list-and-detail settings pages are built from: a column on the panel surface
// without corner radius, a hairline divider, and the pages' small buttons.
inline ui_core::AnyView settingsPanel(ui_core::AnyView content) {
  return appSurface(std::move(content), AppSurfaceStyle::of(AppSurfaceStyle::Kind::panel), 0, std::nullopt);
}

inline ui_core::AnyView settingsDivider(ui_core::Axis axis = ui_core::Axis::horizontal) {
  return ui_core::AnyView(AppDivider{axis});
}

inline AppButton smallButton(std::string title, std::optional<std::string> symbol, AppButton::Style style,
                             std::function<void()> action) {
  return AppButton(std::move(title), std::move(symbol), style, AppButton::Size::small, false, std::move(action));
}

}  // namespace kivo::kivo_ui

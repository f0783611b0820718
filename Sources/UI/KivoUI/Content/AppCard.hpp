#pragma once

#include <optional>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The three looks of a card: translucent glass with a light rim, an elevated panel that lifts
// under the pointer, and a faint tinted panel that brightens under it.
enum class AppCardStyle { glass, elevated, subtle };

// Set by a settings page for its subtree: every card below draws this look, whatever it was made with.
struct AppSettingsCardStyleOverrideKey {
  using Value = std::optional<AppCardStyle>;
  static Value defaultValue() { return std::nullopt; }
};

// Content padded on a rounded panel in one of the looks. The shadow, its intensity, the glow and the
// rim's intensity apply to the glass look only.
struct AppCard {
  AppCardStyle style = AppCardStyle::subtle;
  double cornerRadius = 12;
  ui_core::EdgeInsets padding{16, 16, 16, 16};
  bool showShadow = false;
  double shadowIntensity = 1;
  std::optional<Color> glowColor;
  double borderIntensity = 0.08;
  ui_core::AnyView content;

  bool operator==(const AppCard&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

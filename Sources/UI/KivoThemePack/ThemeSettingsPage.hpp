#pragma once

#include <functional>
#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "ProviderTheme/KivoTheme.hpp"

namespace kivo::ui_core {
class ViewContext;
}
namespace kivo::provider_theme {
class ThemeProviding;
}

namespace kivo::kivo_theme_pack {

// The theme settings page: a header with the number of themes, the applied one and an appearance
// filter, the list of themes and a live preview of one with a button that applies it. Wide (a
// 300-point list beside the preview) unless the horizontal size class is compact (one column whose
// rows open the preview in its place). The page keeps its model (ThemeSettingsModel) for as long
// as it keeps its identity and applies themes only through the service.
struct ThemeSettingsDetailView {
  std::shared_ptr<provider_theme::ThemeProviding> theme;
  bool operator==(const ThemeSettingsDetailView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One theme as it would look: icon, name, description and appearance, "Use" or "Currently Using",
// and four sample cards in the theme's own palette (resolved for the application's appearance).
struct ThemePreviewPane {
  provider_theme::KivoTheme item;
  bool isActive = false;
  provider_theme::ThemeColor containerBackground;
  std::function<void()> onApply;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The accessibility identifier of the preview pane.
inline constexpr const char* themePreviewPaneIdentifier = "drumel.theme.preview-pane";

// The four sample cards of the preview, in order: typography and actions, accent, controls, lists
// and status.
std::vector<ui_core::AnyView> themePreviewSampleCards(const provider_theme::KivoTheme& item);

// Rows for a lazy grid, each identified by its position.
ui_core::AnyView indexedRows(std::vector<ui_core::AnyView> views);

}  // namespace kivo::kivo_theme_pack

#pragma once

#include <memory>

#include "KivoUICore/AnyView.hpp"

namespace kivo::provider_theme {
class ThemeProviding;
}
namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// Pushes the theme service's selected theme into the view library's shared theme state (the
// registry's catalog and selection, and through it the active chrome theme, the resolved system
// colour scheme, the store's UI theme and the windows' appearance), its palette resolved for the
// theme's kind: dark, light, or the system's scheme of the moment. Changes nothing while no theme is
// selected (none chosen, or the chosen id is not registered). Main actor.
struct HostThemeSynchronizer {
  HostThemeSynchronizer() = delete;
  static void sync(const std::shared_ptr<provider_theme::ThemeProviding>& theme);
};

// A window's or the status popover's content in the theme service's selected theme: its colour
// scheme, also the one it asks its window for, is the theme's (dark, light; the resolved system
// scheme for a theme that follows the system or when none is selected), text without a colour of
// its own takes the platform's label colour of that scheme, and behind it, filling the area, is the
// theme's medium background for that scheme (the window background colour without a selected
// theme). It synchronizes the theme when it appears, at every event of the service while it is on
// screen, and whenever the system switches light/dark while the selected theme follows the system.
struct HostThemeView {
  std::shared_ptr<provider_theme::ThemeProviding> theme;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_desktop

#pragma once

#include <memory>
#include <string>

#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/WindowSystem.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Node.hpp"

namespace kivo::kivo_ui {

// The window side of the themed-appearance bridge: once in a window, it makes sure the shared
// system appearance observer follows the window system's effective appearance (the bridge may be
// in a window before the application says it has finished launching) and gives the window the
// appearance of the store's theme; each update gives it again. A window's host hands it the window
// (none: it left). Main actor only.
class ThemeWindowAppearanceHostView {
 public:
  explicit ThemeWindowAppearanceHostView(std::shared_ptr<KivoUIThemeStore> store) : store_(std::move(store)) {}

  void moveToWindow(const std::shared_ptr<AppWindow>& window);
  // The store published a theme: the window, if any, takes its appearance.
  void update();
  // The window's effective appearance changed: the shared registry is told.
  static void effectiveAppearanceDidChange();

 private:
  void applyAppearance() const;

  std::shared_ptr<KivoUIThemeStore> store_;
  std::weak_ptr<AppWindow> window_;
};

// The bridge as a hosted view: draws nothing and takes no room (place it in a background). Its
// description is made afresh whenever the store publishes, so its window's host updates it.
struct ThemeWindowAppearanceBridgeDescription final : ui_core::NativeViewDescription {
  static constexpr const char* kindName = "kivo.theme.window-appearance";
  std::shared_ptr<KivoUIThemeStore> store;
  explicit ThemeWindowAppearanceBridgeDescription(std::shared_ptr<KivoUIThemeStore> s) : store(std::move(s)) {}
  std::string kind() const override { return kindName; }
  std::shared_ptr<void> makeCoordinator() const override { return std::make_shared<ThemeWindowAppearanceHostView>(store); }
};

// Keeps the window that shows it in the appearance of the shared store's theme.
struct ThemeWindowAppearanceBridge {
  std::shared_ptr<KivoUIThemeStore> themeStore = KivoUIThemeStore::shared();
  bool operator==(const ThemeWindowAppearanceBridge&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The view with the preferred colour scheme of the active UI theme, evaluated again whenever the
// shared store or the shared registry publishes.
ui_core::AnyView appThemedAppearance(ui_core::AnyView view);

}  // namespace kivo::kivo_ui

/*
 * Brings the application's windows in line with the active UI theme through whichever window
 * system is installed. A process-wide slot holds that window system, and both passes over the
 * windows load it afresh, so with none installed no window is touched. The two passes split the
 * windows by level: one sets the theme's look on ordinary windows, the other takes the look off
 * status-bar windows.
 */
#include "KivoUI/Foundation/ThemeWindowAppearanceSync.hpp"

#include <atomic>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::kivo_ui {
namespace {

// Built on the first call, so it is ready even for a caller running during static initialisation.
// A load hands out an owning pointer, so a window system replaced meanwhile lives until its last
// user lets go.
std::atomic<std::shared_ptr<WindowSystem>>& windowSystemSlot() {
  static std::atomic<std::shared_ptr<WindowSystem>> installed;
  return installed;
}

}  // namespace

std::shared_ptr<WindowSystem> WindowSystem::installed() { return windowSystemSlot().load(); }

std::shared_ptr<WindowSystem> WindowSystem::install(std::shared_ptr<WindowSystem> windowSystem) {
  return windowSystemSlot().exchange(std::move(windowSystem));
}

WindowAppearance windowAppearance(const KivoUITheme& theme) {
  return preferredColorScheme(theme) == ColorScheme::dark ? WindowAppearance::dark : WindowAppearance::light;
}

void ThemeWindowAppearanceSync::syncWindowAppearances(const KivoUIThemeStore& store) {
  platform::async::assertMainActor("ThemeWindowAppearanceSync::syncWindowAppearances");
  const auto appearance = windowAppearance(*store.theme());
  if (const auto windowSystem = WindowSystem::installed()) {
    for (const auto& window : windowSystem->windows()) {
      if (window->level() == WindowSystem::statusWindowLevel) continue;
      window->setAppearance(appearance);
      if (window->hasContentView()) window->setContentNeedsDisplay();
    }
  }
  // Outside the check above, so listeners hear of a sync even when no window system is installed.
  platform::notifications::NotificationCenter::defaultCenter().post(kivoThemeDidSyncWindowAppearances);
}

void ThemeWindowAppearanceSync::clearStatusWindowAppearances() {
  platform::async::assertMainActor("ThemeWindowAppearanceSync::clearStatusWindowAppearances");
  const auto windowSystem = WindowSystem::installed();
  if (!windowSystem) return;
  for (const auto& window : windowSystem->windows()) {
    // Windows already without an appearance are passed over, which spares them a redraw.
    if (window->level() != WindowSystem::statusWindowLevel || !window->appearance()) continue;
    window->setAppearance(std::nullopt);
    if (window->hasContentView()) window->setContentNeedsDisplay();
  }
}

}  // namespace kivo::kivo_ui

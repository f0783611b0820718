#pragma once

#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/WindowSystem.hpp"

namespace kivo::kivo_ui {

// Posted on the default notification centre, without object or user info, after every window
// appearance sync (also when there was no window to touch).
inline constexpr const char* kivoThemeDidSyncWindowAppearances = "kivoThemeDidSyncWindowAppearances";

// The window appearance that suits a UI theme: its preferred colour scheme (by the luma of its
// primary text).
WindowAppearance windowAppearance(const KivoUITheme& theme);

// Keeps the look of the application's windows in step with the active UI theme. Main actor only.
struct ThemeWindowAppearanceSync {
  ThemeWindowAppearanceSync() = delete;

  // Gives every window but the status-bar ones (level 25) the appearance of the store's theme and
  // redraws its content, then posts kivoThemeDidSyncWindowAppearances.
  static void syncWindowAppearances(const KivoUIThemeStore& store = *KivoUIThemeStore::shared());
  // Lets the status-bar windows that have an appearance of their own follow the system again,
  // redrawing their content; the others are left alone and nothing is posted.
  static void clearStatusWindowAppearances();
};

}  // namespace kivo::kivo_ui

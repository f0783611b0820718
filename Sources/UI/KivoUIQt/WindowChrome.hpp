#pragma once

#include <memory>

#include "KivoUICore/Environment.hpp"
#include "KivoUICore/WindowChrome.hpp"

class QWindow;

namespace kivo::ui_qt {

// The views' handle on a Qt window: its full-screen state and window-state changes, the window
// manager's move (QWindow::startSystemMove; where no window manager moves windows, the window
// follows the pointer itself) and maximising. A Linux window has no buttons of its own at its
// leading end: the window manager's frame, or Qt's decorations on Wayland, put them elsewhere.
std::shared_ptr<ui_core::WindowChrome> makeWindowChrome(QWindow& window);

// `environment` with the chrome of `window` in it.
ui_core::EnvironmentValues withWindowChrome(ui_core::EnvironmentValues environment, QWindow& window);

}  // namespace kivo::ui_qt

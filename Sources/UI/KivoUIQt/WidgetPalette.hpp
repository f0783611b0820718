#pragma once

// Inside the Qt back end and its hosts only: the colours of the toolkit's own widgets.

#include <QPalette>

#include "KivoUICore/Environment.hpp"

namespace kivo::ui_qt {

// The palette of the toolkit's widgets a window opens (its menus, message boxes and file dialogs)
// for the scheme the window's views are drawn in: the application's own palette for light, and for
// dark the greys of the popup surfaces with light text, so that they match the window.
QPalette widgetPalette(ui_core::ColorScheme scheme);

}  // namespace kivo::ui_qt

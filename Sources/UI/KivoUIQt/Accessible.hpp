#pragma once

// Inside the Qt back end only: the view core's accessibility tree as Qt accessibility interfaces,
// which Qt's AT-SPI bridge hands to screen readers.

#include <QAccessible>

namespace kivo::ui_qt {

class ViewWindow;

// Installs (once) the factory that gives every ViewWindow its accessible interface.
void installAccessibleFactory();
// After a frame: sends the screen readers the changes of the window's tree since the last one
// (names, values, states, focus, elements added and removed), while a reader listens.
void announceAccessibilityChanges(ViewWindow& window);

}  // namespace kivo::ui_qt

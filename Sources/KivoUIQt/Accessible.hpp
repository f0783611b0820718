#pragma once

// Inside the Qt back end only: the view core's accessibility tree as Qt accessibility interfaces,
// which Qt's AT-SPI bridge hands to screen readers.

#include <QAccessible>

namespace kivo::ui_qt {

// Installs (once) the factory that gives every ViewWindow its accessible interface.
void installAccessibleFactory();

}  // namespace kivo::ui_qt

#pragma once

// Inside the Qt back end only: the views' symbol names drawn with the Adwaita symbolic icons.

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>
#include <string>

namespace kivo::ui_qt {

// The installed symbolic SVG a symbol name maps to, if the table has the name and the file exists.
std::optional<QString> symbolIconPath(const std::string& name);

// The symbol drawn in `color` at `size` pixels; an unknown name draws a placeholder (a framed
// square) and is logged once.
QImage renderSymbol(const std::string& name, QSize size, const QColor& color);

}  // namespace kivo::ui_qt

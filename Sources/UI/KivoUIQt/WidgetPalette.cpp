#include "KivoUIQt/WidgetPalette.hpp"

#include <QGuiApplication>

namespace kivo::ui_qt {

QPalette widgetPalette(ui_core::ColorScheme scheme) {
  if (scheme != ui_core::ColorScheme::dark) return QGuiApplication::palette();
  const QColor surface(56, 56, 61), field(44, 44, 48), control(69, 69, 74), text(237, 237, 242), dimmed(142, 142, 147);
  const QColor accent(10, 132, 255);
  QPalette palette;
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, surface);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, field);
    palette.setColor(group, QPalette::AlternateBase, surface);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, control);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::ToolTipBase, surface);
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::PlaceholderText, dimmed);
    palette.setColor(group, QPalette::Highlight, accent);
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::Link, accent);
  }
  palette.setColor(QPalette::Disabled, QPalette::Window, surface);
  palette.setColor(QPalette::Disabled, QPalette::Base, field);
  palette.setColor(QPalette::Disabled, QPalette::Button, control);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText, QPalette::PlaceholderText})
    palette.setColor(QPalette::Disabled, role, dimmed);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, control);
  // The bevels and separators the styles draw.
  palette.setColor(QPalette::Light, QColor(88, 88, 94));
  palette.setColor(QPalette::Midlight, control);
  palette.setColor(QPalette::Mid, field);
  palette.setColor(QPalette::Dark, QColor(30, 30, 32));
  palette.setColor(QPalette::Shadow, Qt::black);
  return palette;
}

}  // namespace kivo::ui_qt

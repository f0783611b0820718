#pragma once

#include "KivoUICore/TextMeasurer.hpp"

class QFont;

namespace kivo::ui_qt {

// Shapes text with Qt's text engine (QTextLayout): bidirectional runs, CJK, emoji and fallback fonts
// through fontconfig. The layout handle it returns is what DisplayListPainter draws. Needs a
// QGuiApplication; main actor only.
class QtTextMeasurer final : public ui_core::TextMeasurer {
 public:
  ui_core::TextMetrics measure(const ui_core::TextSpec& text, std::optional<double> maxWidth) const override;
  double lineHeight(const ui_core::Font& font) const override;
};

// The Qt font of a view font: sizes are in points of the view, one point a device-independent pixel.
QFont qtFont(const ui_core::Font& font);

}  // namespace kivo::ui_qt

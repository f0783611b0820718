#pragma once

#include <memory>

#include "KivoUICore/TextMeasurer.hpp"

class QFont;

namespace kivo::ui_qt {

// Shapes text with Qt's text engine (QTextLayout): bidirectional runs, CJK, emoji and fallback fonts
// through fontconfig. The layout handle it returns is what DisplayListPainter draws. Needs a
// QGuiApplication; main actor only.
//
// Stacks propose several widths for the same text, so measurements are kept (a bounded number of
// texts, a few widths each): a width at or above the text's own width serves the one shaping of the
// unwrapped text. A kept layout is shared by every result that returned it and never changed again.
class QtTextMeasurer final : public ui_core::TextMeasurer {
 public:
  QtTextMeasurer();
  ~QtTextMeasurer() override;
  ui_core::TextMetrics measure(const ui_core::TextSpec& text, std::optional<double> maxWidth) const override;
  double lineHeight(const ui_core::Font& font) const override;

 private:
  struct Cache;
  // Shapes anew; `widerWidthsAlike` (without a width) tells whether wider widths give the same.
  static ui_core::TextMetrics shape(const ui_core::TextSpec& text, std::optional<double> maxWidth,
                                    bool* widerWidthsAlike);
  std::unique_ptr<Cache> cache_;
};

// The Qt font of a view font: sizes are in points of the view, one point a device-independent pixel.
QFont qtFont(const ui_core::Font& font);

}  // namespace kivo::ui_qt

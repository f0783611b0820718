#pragma once

#include <memory>
#include <optional>

#include "KivoUICore/Node.hpp"

namespace kivo::ui_core {

// What a shaped text takes: its size, the baselines of its first and last lines (from its top), and
// the measurer's handle of the shaped layout, which the display list hands back to the painter.
struct TextMetrics {
  Size size;
  double firstBaseline = 0;
  double lastBaseline = 0;
  std::shared_ptr<const void> layout;
  // Whether text was left out past the line limit (the last line kept ends in an ellipsis).
  bool truncated = false;
  // The share of the font's size the text was shaped at (below 1 when it shrank to fit).
  double scale = 1;
};

// Measures text for layout. The back end shapes with its text engine; tests and the headless
// server use FixedMetricsTextMeasurer, so layout stays a pure function of the tree.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Text wrapped to `maxWidth` (none: on one line per paragraph), within its line limit.
  virtual TextMetrics measure(const TextSpec& text, std::optional<double> maxWidth) const = 0;
  // A symbol at its font's size.
  virtual Size measureSymbol(const SymbolSpec& symbol) const;
  // The height of one line of the font (text fields).
  virtual double lineHeight(const Font& font) const;
  // The text as layout shows it at `maxWidth`: when it would be cut at its line limit and may
  // shrink (TextSpec::minimumScaleFactor), shaped at the largest scale down to that factor at which
  // it fits, else at that factor and cut.
  TextMetrics measureFitting(const TextSpec& text, std::optional<double> maxWidth) const;
};

// Deterministic metrics: every character is half the font's size wide (East Asian wide characters
// and emoji a whole size), lines are 1.2 sizes high with the baseline at 0.8; text wraps at spaces,
// or between characters inside a word longer than the line.
class FixedMetricsTextMeasurer final : public TextMeasurer {
 public:
  TextMetrics measure(const TextSpec& text, std::optional<double> maxWidth) const override;
};

}  // namespace kivo::ui_core

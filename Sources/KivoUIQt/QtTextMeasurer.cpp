#include "KivoUIQt/QtTextMeasurer.hpp"

#include <QFontMetricsF>
#include <QTextOption>

#include <climits>
#include <cmath>

#include "KivoUIQt/ShapedText.hpp"

namespace kivo::ui_qt {
namespace {

using ui_core::FontDesign;
using ui_core::FontWeight;
using ui_core::HorizontalAlignment;

// Wider than any window: text without a width breaks only at its line ends.
constexpr double unbounded = 1e6;

QFont::Weight qtWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
  }
  return QFont::Normal;
}

// QTextLayout aligns lines visually: leading is the right edge of a right-to-left text.
Qt::Alignment qtAlignment(HorizontalAlignment alignment, bool rightToLeft) {
  switch (alignment) {
    case HorizontalAlignment::center: return Qt::AlignHCenter;
    case HorizontalAlignment::trailing: return rightToLeft ? Qt::AlignLeft : Qt::AlignRight;
    default: return rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  }
}

struct Lines {
  double widest = 0;
  int count = 0;
  // Where the last line kept starts, when text is left over past the line limit.
  std::optional<int> truncatedAt;
};

// Breaks the layout's text into lines of `lineWidth`, at most `limit` of them, stacked from y = 0.
Lines breakLines(QTextLayout& layout, double lineWidth, int limit) {
  Lines lines;
  double y = 0;
  int lastStart = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    if (lines.count == limit) {
      lines.truncatedAt = lastStart;
      break;
    }
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
    lines.widest = std::max(lines.widest, line.naturalTextWidth());
    lastStart = line.textStart();
    ++lines.count;
  }
  layout.endLayout();
  return lines;
}

}  // namespace

QFont qtFont(const ui_core::Font& font) {
  QFont qt;
  switch (font.design) {
    case FontDesign::monospaced:
      qt.setFamilies({QStringLiteral("monospace")});
      qt.setStyleHint(QFont::Monospace);
      break;
    case FontDesign::serif:
      qt.setFamilies({QStringLiteral("serif")});
      qt.setStyleHint(QFont::Serif);
      break;
    default:
      qt.setFamilies({QStringLiteral("sans-serif")});
      qt.setStyleHint(QFont::SansSerif);
      break;
  }
  const double size = font.pointSize();
  if (size == std::round(size))
    qt.setPixelSize(int(size));
  else
    qt.setPointSizeF(size * 72.0 / 96.0);
  qt.setWeight(qtWeight(font.effectiveWeight()));
  // Unhinted outlines: widths are the same at every size and scale, so layout does not move with
  // the screen.
  qt.setHintingPreference(QFont::PreferNoHinting);
  return qt;
}

ui_core::TextMetrics QtTextMeasurer::measure(const ui_core::TextSpec& spec, std::optional<double> maxWidth) const {
  QString text = QString::fromStdString(spec.text);
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  const QFont font = qtFont(spec.font);
  const int limit = spec.lineLimit && *spec.lineLimit > 0 ? *spec.lineLimit : INT_MAX;
  const double width = maxWidth ? std::max(0.0, *maxWidth) : unbounded;

  auto shaped = std::make_shared<ShapedText>();
  QTextLayout& layout = shaped->layout;
  layout.setFont(font);
  layout.setCacheEnabled(true);
  QTextOption option;
  // The first strong character sets the direction, as in a paragraph of any text editor.
  const bool rightToLeft = text.isRightToLeft();
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(qtAlignment(spec.multilineAlignment, rightToLeft));
  layout.setTextOption(option);
  layout.setText(text);

  Lines lines = breakLines(layout, width, limit);
  if (lines.truncatedAt) {
    // The last line kept ends in an ellipsis in place of the text past the limit.
    QString rest = text.mid(*lines.truncatedAt);
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    QString last = maxWidth ? metrics.elidedText(rest, Qt::ElideRight, width)
                            : text.mid(*lines.truncatedAt).section(QChar::LineSeparator, 0, 0) + ellipsis;
    if (!last.endsWith(ellipsis)) last += ellipsis;
    layout.setText(text.left(*lines.truncatedAt) + last);
    lines = breakLines(layout, width, limit);
  }
  // Again at the widest line's width, so each line is aligned within the text's own frame (a right-
  // to-left paragraph to its right edge); a line that fits the widest fits the same way again.
  const double widest = std::ceil(lines.widest * 64) / 64;
  const Lines aligned = breakLines(layout, widest, limit);
  if (aligned.count != lines.count) breakLines(layout, width, limit);

  ui_core::TextMetrics metrics;
  const int count = layout.lineCount();
  const QTextLine first = layout.lineAt(0);
  const QTextLine last = layout.lineAt(count - 1);
  metrics.size = {aligned.count == lines.count ? widest : std::min(width, widest), count ? last.y() + last.height() : 0};
  metrics.firstBaseline = count ? first.y() + first.ascent() : 0;
  metrics.lastBaseline = count ? last.y() + last.ascent() : 0;
  metrics.layout = std::move(shaped);
  return metrics;
}

double QtTextMeasurer::lineHeight(const ui_core::Font& font) const { return QFontMetricsF(qtFont(font)).height(); }

}  // namespace kivo::ui_qt

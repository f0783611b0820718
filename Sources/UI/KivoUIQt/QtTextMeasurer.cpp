#include "KivoUIQt/QtTextMeasurer.hpp"

#include <QFontMetricsF>
#include <QTextOption>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KivoUIQt/EmojiRuns.hpp"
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

// Everything of a `TextSpec` that its shaping depends on, but the width.
struct Key {
  std::string text;
  bool isLocalizedKey;
  ui_core::Font font;
  std::optional<int> lineLimit;
  ui_core::TruncationMode truncation;
  HorizontalAlignment alignment;
  bool operator==(const Key&) const = default;
};

Key keyOf(const ui_core::TextSpec& spec) {
  return {spec.text, spec.isLocalizedKey, spec.font, spec.lineLimit, spec.truncationMode, spec.multilineAlignment};
}

struct KeyHash {
  size_t operator()(const Key& key) const noexcept {
    size_t hash = std::hash<std::string>{}(key.text);
    const auto mix = [&hash](size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    mix(key.isLocalizedKey);
    mix(size_t(key.font.textStyle));
    mix(key.font.weight ? size_t(*key.font.weight) + 1 : 0);
    mix(size_t(key.font.design));
    mix(key.font.fixedSize ? std::hash<double>{}(*key.font.fixedSize) : 0);
    mix(size_t(key.font.isItalic) << 1 | size_t(key.font.hasMonospacedDigits));
    mix(key.lineLimit ? std::hash<int>{}(*key.lineLimit) + 1 : 0);
    mix(size_t(key.truncation));
    mix(size_t(key.alignment));
    return hash;
  }
};

// The measurements of one text.
struct Entry {
  // Without a width; `servesWider` when every width at or above its own gives the same result (not
  // when the text is cut at its line limit: a width elides the rest, no width keeps its first line).
  std::optional<ui_core::TextMetrics> unwrapped;
  bool servesWider = false;
  // The other widths measured, the latest last.
  std::vector<std::pair<double, ui_core::TextMetrics>> widths;
};

// A stack proposes a handful of widths for one text; more than this are widths of a resize.
constexpr size_t widthsPerText = 8;
// A generation full of this many texts becomes the previous one and the one before it is dropped;
// a text measured again moves up to the current one.
constexpr size_t textsPerGeneration = 2048;

// The text of a layout with its formats: its emoji in the colour font, and with equal-width digits
// wanted and no "tnum" feature to ask for them (qtFont), its digits widened to the widest.
void setFormats(QTextLayout& layout, const QFont& font, [[maybe_unused]] bool monospacedDigits) {
  QList<QTextLayout::FormatRange> formats = emojiFormats(layout.text());
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
  if (monospacedDigits) {
    equalizeDigits(layout, font, std::move(formats));
    return;
  }
#endif
  layout.setFormats(formats);
}

}  // namespace

void equalizeDigits(QTextLayout& layout, const QFont& font, QList<QTextLayout::FormatRange> formats) {
  const QFontMetricsF metrics(font);
  double widest = 0, narrowest = 1e9;
  for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
    const double advance = metrics.horizontalAdvance(QChar(digit));
    widest = std::max(widest, advance);
    narrowest = std::min(narrowest, advance);
  }
  const QString text = layout.text();
  const auto inFormats = [&](int at) {
    for (const auto& range : formats)
      if (at >= range.start && at < range.start + range.length) return true;
    return false;
  };
  std::vector<int> digits;
  // Figures already of one width (most interface fonts' default) need nothing.
  if (widest - narrowest >= 1.0 / 64)
    for (int i = 0; i < text.size(); ++i)
      if (text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9') && !inFormats(i)) digits.push_back(i);
  if (digits.empty()) {
    layout.setFormats(formats);
    return;
  }
  // Each digit in a format of its own, so each is shaped alone: no kerning against its neighbours,
  // and the same cut into shaping runs when the spacing is set below.
  const auto digitFormat = [&](int at, double spacing) {
    QTextLayout::FormatRange range;
    range.start = at;
    range.length = 1;
    range.format.setFont(font);
    range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    range.format.setFontLetterSpacing(spacing);
    return range;
  };
  QList<QTextLayout::FormatRange> measuring = formats;
  for (int at : digits) measuring.append(digitFormat(at, 0));
  layout.setFormats(measuring);
  // The advances as shaped in the text (a font may shape figures by the script around them, unlike
  // its metrics alone), on one line.
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(unbounded);
  layout.endLayout();
  std::vector<double> advances;
  for (int at : digits) {
    const double advance = line.isValid() ? std::abs(line.cursorToX(at + 1) - line.cursorToX(at)) : widest;
    advances.push_back(advance);
    widest = std::max(widest, advance);
  }
  for (std::size_t k = 0; k < digits.size(); ++k) formats.append(digitFormat(digits[k], widest - advances[k]));
  layout.setFormats(formats);
}

struct QtTextMeasurer::Cache {
  std::unordered_map<Key, Entry, KeyHash> current;
  std::unordered_map<Key, Entry, KeyHash> previous;

  // The entry of a text, kept in the current generation.
  Entry& entry(Key key) {
    if (auto it = current.find(key); it != current.end()) return it->second;
    Entry kept;
    if (auto it = previous.find(key); it != previous.end()) {
      kept = std::move(it->second);
      previous.erase(it);
    }
    if (current.size() >= textsPerGeneration) {
      previous = std::move(current);
      current.clear();
    }
    return current.emplace(std::move(key), std::move(kept)).first->second;
  }
};

QtTextMeasurer::QtTextMeasurer() : cache_(std::make_unique<Cache>()) {}
QtTextMeasurer::~QtTextMeasurer() = default;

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
  // Fontconfig picks the family's italic or oblique face, and Qt shears the upright one where the
  // family has neither (a monospaced font often has none).
  if (font.isItalic) qt.setStyle(QFont::StyleItalic);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  if (font.hasMonospacedDigits) qt.setFeature(QFont::Tag("tnum"), 1);
#endif
  // Unhinted outlines: widths are the same at every size and scale, so layout does not move with
  // the screen.
  qt.setHintingPreference(QFont::PreferNoHinting);
  return qt;
}

ui_core::TextMetrics QtTextMeasurer::measure(const ui_core::TextSpec& spec, std::optional<double> maxWidth) const {
  Entry& entry = cache_->entry(keyOf(spec));
  if (!maxWidth) {
    if (!entry.unwrapped) entry.unwrapped = shape(spec, std::nullopt, &entry.servesWider);
    return *entry.unwrapped;
  }
  if (entry.unwrapped && entry.servesWider && *maxWidth >= entry.unwrapped->size.width) return *entry.unwrapped;
  for (const auto& [width, metrics] : entry.widths)
    if (width == *maxWidth) return metrics;
  if (entry.widths.size() == widthsPerText) entry.widths.erase(entry.widths.begin());
  return entry.widths.emplace_back(*maxWidth, shape(spec, maxWidth, nullptr)).second;
}

ui_core::TextMetrics QtTextMeasurer::shape(const ui_core::TextSpec& spec, std::optional<double> maxWidth,
                                           bool* widerWidthsAlike) {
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
  setFormats(layout, font, spec.font.hasMonospacedDigits);

  Lines lines = breakLines(layout, width, limit);
  const bool cut = lines.truncatedAt.has_value();
  if (cut) {
    // The last line kept ends in an ellipsis in place of the text past the limit; cut in its
    // middle, it keeps the rest's start and end around the ellipsis.
    QString rest = text.mid(*lines.truncatedAt);
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    const bool middle = maxWidth && spec.truncationMode == ui_core::TruncationMode::middle;
    QString last = maxWidth ? metrics.elidedText(rest, middle ? Qt::ElideMiddle : Qt::ElideRight, width)
                            : text.mid(*lines.truncatedAt).section(QChar::LineSeparator, 0, 0) + ellipsis;
    if (middle ? !last.contains(ellipsis) : !last.endsWith(ellipsis)) last += ellipsis;
    layout.setText(text.left(*lines.truncatedAt) + last);
    setFormats(layout, font, spec.font.hasMonospacedDigits);
    lines = breakLines(layout, width, limit);
  }
  // Again at the widest line's width, so each line is aligned within the text's own frame (a right-
  // to-left paragraph to its right edge); a line that fits the widest fits the same way again.
  const double widest = std::ceil(lines.widest * 64) / 64;
  const Lines aligned = breakLines(layout, widest, limit);
  if (aligned.count != lines.count) breakLines(layout, width, limit);
  // Unwrapped, a wider width breaks and aligns the lines the same way unless the text was cut at its
  // limit or its lines do not fit their widest alike.
  if (widerWidthsAlike) *widerWidthsAlike = !cut && aligned.count == lines.count;

  ui_core::TextMetrics metrics;
  const int count = layout.lineCount();
  const QTextLine first = layout.lineAt(0);
  const QTextLine last = layout.lineAt(count - 1);
  metrics.size = {aligned.count == lines.count ? widest : std::min(width, widest), count ? last.y() + last.height() : 0};
  metrics.firstBaseline = count ? first.y() + first.ascent() : 0;
  metrics.lastBaseline = count ? last.y() + last.ascent() : 0;
  metrics.layout = std::move(shaped);
  metrics.truncated = cut;
  return metrics;
}

double QtTextMeasurer::lineHeight(const ui_core::Font& font) const { return QFontMetricsF(qtFont(font)).height(); }

}  // namespace kivo::ui_qt

#include "KivoUICore/TextMeasurer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace kivo::ui_core {
namespace {

// Decodes one UTF-8 sequence at `i` (advancing it); malformed bytes read as one character each.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xe ? 3 : (byte >> 3) == 0x1e ? 4 : 1;
  if (i + std::size_t(length) > text.size()) length = 1;
  char32_t value = length == 1 ? byte : byte & (0x7f >> length);
  for (int k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0x3f);
  i += std::size_t(length);
  return value;
}

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3) ||
         (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xff60) || (c >= 0x1f300 && c <= 0x1faff);
}

}  // namespace

Size TextMeasurer::measureSymbol(const SymbolSpec& symbol) const {
  const double size = symbol.font.pointSize();
  return {size, size};
}

double TextMeasurer::lineHeight(const Font& font) const { return std::ceil(font.pointSize() * 1.2); }

TextMetrics TextMeasurer::measureFitting(const TextSpec& text, std::optional<double> maxWidth) const {
  TextMetrics full = measure(text, maxWidth);
  const double minimum = std::clamp(text.minimumScaleFactor, 0.01, 1.0);
  if (!full.truncated || !maxWidth || !(minimum < 1)) return full;
  auto at = [&](double scale) {
    TextSpec scaled = text;
    scaled.font = text.font.scaled(scale);
    TextMetrics metrics = measure(scaled, maxWidth);
    metrics.scale = scale;
    return metrics;
  };
  double fits = minimum, cuts = 1;
  // One line scales with its font: the share of its natural width that the width leaves is the
  // scale, unless shaping at that size differs (a hair less, so rounding does not cut it).
  if (text.lineLimit == 1) {
    const double natural = measure(text, std::nullopt).size.width;
    const double guess = natural > 0 ? *maxWidth / natural * (1 - 1e-9) : 1;
    if (guess > minimum && guess < 1) {
      TextMetrics metrics = at(guess);
      if (!metrics.truncated) return metrics;
      cuts = guess;
    }
  }
  TextMetrics best = at(minimum);
  if (best.truncated) return best;
  // Else the largest scale that fits, to within a 128th of the range: sizes shrink smoothly, and a
  // text shaped that close to its edge looks the same.
  for (int step = 0; step < 7; ++step) {
    const double middle = (fits + cuts) / 2;
    TextMetrics metrics = at(middle);
    if (metrics.truncated) {
      cuts = middle;
    } else {
      fits = middle;
      best = std::move(metrics);
    }
  }
  return best;
}

TextMetrics FixedMetricsTextMeasurer::measure(const TextSpec& text, std::optional<double> maxWidth) const {
  const double size = text.font.pointSize();
  const double line = lineHeight(text.font);
  const double limit = maxWidth ? std::max(*maxWidth, 0.0) : infinity;
  const std::size_t shownLines = text.lineLimit && *text.lineLimit > 0 ? std::size_t(*text.lineLimit) : SIZE_MAX;
  // Words laid out greedily on lines; the spaces between words count only inside a line. Only the
  // current line's length is kept, and the widest of the lines within the line limit.
  std::size_t lines = 1;
  double current = 0, widest = 0;
  auto endLine = [&] {
    if (lines <= shownLines) widest = std::max(widest, current);
    ++lines;
    current = 0;
  };
  double word = 0, spaces = 0, pending = 0;  // pending: the spaces after the line's last word
  auto flushWord = [&] {
    if (word > 0) {
      if (current > 0 && current + pending + word > limit) {
        endLine();
        pending = 0;
      }
      // A word longer than a line breaks between its characters.
      const double step = size / 2;
      while (current == 0 && word > limit && limit >= step) {
        const double fit = std::floor(limit / step) * step;
        current = fit;
        endLine();
        word -= fit;
      }
      current += (current > 0 ? pending : 0) + word;
      pending = 0;
    }
    pending += spaces;
    word = spaces = 0;
  };
  const std::string_view content = text.text;
  const double half = size / 2;
  for (std::size_t i = 0; i < content.size();) {
    // ASCII (most text) needs no decoding and is never wide.
    const auto byte = static_cast<unsigned char>(content[i]);
    const char32_t c = byte < 0x80 ? char32_t(content[i++]) : nextCodePoint(content, i);
    if (c == '\n') {
      flushWord();
      endLine();
      pending = 0;
    } else if (c == ' ') {
      if (word > 0) flushWord();
      spaces += half;
    } else {
      if (spaces > 0) flushWord();
      word += c >= 0x1100 && isWide(c) ? size : half;
    }
  }
  flushWord();
  if (lines <= shownLines) widest = std::max(widest, current);
  const std::size_t count = std::min(lines, shownLines);
  double width = widest;
  if (maxWidth) width = std::min(width, limit);
  TextMetrics metrics;
  metrics.size = {width, line * double(count)};
  metrics.firstBaseline = size * 0.8 + (line - size) / 2;
  metrics.lastBaseline = metrics.firstBaseline + line * double(count - 1);
  metrics.truncated = lines > shownLines;
  return metrics;
}

}  // namespace kivo::ui_core

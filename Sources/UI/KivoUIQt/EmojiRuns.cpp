/*
 * Splits a text into grapheme clusters, asks ICU whether each shows as emoji, and merges adjacent
 * matches into format ranges.
 */
#include "KivoUIQt/EmojiRuns.hpp"

#include <QTextBoundaryFinder>
#include <QTextCharFormat>

#include <unicode/uchar.h>

namespace kivo::ui_qt {

namespace {

bool showsAsEmoji(const QString& text, qsizetype start, qsizetype end) {
  const char32_t first = text.at(start).isHighSurrogate() && start + 1 < end
                             ? QChar::surrogateToUcs4(text.at(start), text.at(start + 1))
                             : text.at(start).unicode();
  if (u_hasBinaryProperty(UChar32(first), UCHAR_EMOJI_PRESENTATION)) return true;
  // Digits have this property too: "1" stays text, while "1" with U+FE0F and U+20E3 becomes a
  // keycap emoji.
  if (!u_hasBinaryProperty(UChar32(first), UCHAR_EMOJI)) return false;
  for (qsizetype i = start; i < end; ++i)
    if (text.at(i).unicode() == 0xFE0F) return true;  // variation selector 16: emoji presentation asked for
  return false;
}

}  // namespace

QList<QTextLayout::FormatRange> emojiFormats(const QString& text) {
  QList<QTextLayout::FormatRange> formats;
  // Only texts with something past Latin-1 can hold an emoji.
  bool wide = false;
  // Surrogates and U+FE0F both lie above this limit, so © followed by the selector passes although
  // © alone does not.
  for (const QChar c : text)
    if (c.unicode() >= 0x2000) {
      wide = true;
      break;
    }
  if (!wide) return formats;
  QTextCharFormat emoji;
  emoji.setFontFamilies({colorEmojiFamily});
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = clusters.toNextBoundary(); end != -1; start = end, end = clusters.toNextBoundary()) {
    if (end <= start || !showsAsEmoji(text, start, end)) continue;
    // Two adjacent emoji of two UTF-16 units each become one range {0, 4}, since the second starts
    // where the first ends.
    if (!formats.isEmpty() && formats.back().start + formats.back().length == start)
      formats.back().length += int(end - start);
    else
      formats.append({int(start), int(end - start), emoji});
  }
  return formats;
}

}  // namespace kivo::ui_qt

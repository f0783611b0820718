#pragma once

// Inside the Qt back end only: which parts of a text take the colour emoji font.

#include <QList>
#include <QString>
#include <QTextLayout>

namespace kivo::ui_qt {

// The family emoji are drawn in.
inline const QString colorEmojiFamily = QStringLiteral("Noto Color Emoji");

// The grapheme clusters of `text` shown as emoji (a code point of emoji presentation, or one with a
// variation selector 16, with what joins it), each as a range in the colour emoji family. Qt's own
// fallback keeps the primary font wherever it has a glyph, so a playing card or a chess piece would
// come out as a monochrome outline of the text font.
QList<QTextLayout::FormatRange> emojiFormats(const QString& text);

}  // namespace kivo::ui_qt

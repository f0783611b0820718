#pragma once

// Inside the Qt back end only: the shaped text behind a TextMetrics layout handle.

#include <QTextLayout>

namespace kivo::ui_qt {

struct ShapedText {
  QTextLayout layout;
};

// Sets the layout's formats to `formats` (its emoji) and, where the font's figures differ in width,
// widens every digit outside them to the widest: a digit takes the difference as spacing after it,
// and none is kerned against its neighbours, so a column of figures lines up and a changing count
// does not jitter. It measures the digits as shaped in the text, laying it out once on one line.
// Equal-width digits where Qt sets no font features (before 6.7).
void equalizeDigits(QTextLayout& layout, const QFont& font, QList<QTextLayout::FormatRange> formats = {});

}  // namespace kivo::ui_qt

#pragma once

// Inside the Qt back end only: the shaped text behind a TextMetrics layout handle.

#include <QTextLayout>

namespace kivo::ui_qt {

struct ShapedText {
  QTextLayout layout;
};

}  // namespace kivo::ui_qt

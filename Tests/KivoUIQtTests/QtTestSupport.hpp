#pragma once

#include <QGuiApplication>
#include <QImage>

#include <memory>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::ui_qt::testing {

// One application per test process, on the offscreen platform unless a display was chosen.
inline void ensureApplication() {
  if (QGuiApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kivo-ui-qt-tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// A view laid out with Qt's text engine and painted by one painter, frame after frame.
struct Rendered {
  platform::async::ScopedMainActor main;  // first: the graph lives on it
  Rendered(ui_core::AnyView root, ui_core::Size size) : graph((ensureApplication(), std::move(root))), size(size) {
    graph.setTextMeasurer(std::make_shared<QtTextMeasurer>());
    graph.layout(size);
  }
  // The whole frame, freshly painted.
  QImage image(double scale = 1) {
    QImage out(int(size.width * scale), int(size.height * scale), QImage::Format_ARGB32_Premultiplied);
    painter.paint(out, graph.displayList(), {}, scale);
    return out;
  }

  ui_core::ViewGraph graph;
  ui_core::Size size;
  DisplayListPainter painter;
};

// The straight (not premultiplied) colour of a pixel.
inline QColor pixel(const QImage& image, int x, int y) { return QColor::fromRgba(qUnpremultiply(image.pixel(x, y))); }

}  // namespace kivo::ui_qt::testing

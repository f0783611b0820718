#include "KivoUIQt/Offscreen.hpp"

#include <QImage>

#include <cmath>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "KivoUIQt/TextEditing.hpp"

namespace kivo::ui_qt {

QImage renderView(ui_core::AnyView view, ui_core::Size size, const RenderOptions& options) {
  ui_core::EnvironmentValues environment;
  environment.colorScheme = options.colorScheme;
  ui_core::ViewGraph graph(std::move(view), environment);
  graph.setTextMeasurer(std::make_shared<QtTextMeasurer>());
  graph.layout(size);
  TextEditing editing(graph, std::make_shared<QtClipboard>());
  editing.sync();
  if (options.prepareEditing) {
    options.prepareEditing(graph, editing);
    graph.layout(size);
    editing.sync();
  }
  QImage image(int(std::ceil(size.width * options.scale)), int(std::ceil(size.height * options.scale)),
               QImage::Format_ARGB32_Premultiplied);
  DisplayListPainter painter;
  painter.setFieldDrawer([&editing](QPainter& p, const ui_core::DisplayItem& item, ui_core::ColorScheme scheme) {
    editing.draw(p, item, scheme);
  });
  painter.paint(image, graph.displayList(), {}, options.scale, graph.preferredColorScheme().value_or(options.colorScheme));
  return image;
}

bool renderViewToPNG(ui_core::AnyView view, ui_core::Size size, const std::string& path, const RenderOptions& options) {
  return renderView(std::move(view), size, options).save(QString::fromStdString(path), "PNG");
}

}  // namespace kivo::ui_qt

/*
 * Draws a view into an image without opening a window. The view is laid out in a graph, text
 * editing is synced to that layout, and the resulting display list is painted. Each popover the
 * view presents is then laid out in a graph of its own, painted to a separate layer and composited
 * on top in order.
 */
#include "KivoUIQt/Offscreen.hpp"

#include <QImage>
#include <QPainter>

#include <cmath>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "KivoUIQt/TextEditing.hpp"

namespace kivo::ui_qt {

// Popovers come from the main graph only; one presented from inside another popover is not drawn.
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
    // The hook may have changed the graph or the editing state, so layout and sync run again
    // before painting.
    graph.layout(size);
    editing.sync();
  }
  // Rounds up so that no partial pixel is lost: a width of 101 at scale 1.5 gives 152 pixels.
  QImage image(int(std::ceil(size.width * options.scale)), int(std::ceil(size.height * options.scale)),
               QImage::Format_ARGB32_Premultiplied);
  DisplayListPainter painter;
  painter.setFieldDrawer([&editing](QPainter& p, const ui_core::DisplayItem& item, ui_core::ColorScheme scheme) {
    editing.draw(p, item, scheme);
  });
  // A scheme the view itself prefers wins over the requested one, and the popovers below inherit
  // it too.
  const auto scheme = graph.preferredColorScheme().value_or(options.colorScheme);
  painter.paint(image, graph.displayList(), {}, options.scale, scheme);
  environment.colorScheme = scheme;
  for (const auto& surface : graph.presentedSurfaces()) {
    if (surface.kind != ui_core::PresentedSurface::Kind::popover) continue;
    const auto placement =
        placePopoverContent(surface.content, surface.anchor, surface.arrowEdge, {0, 0, size.width, size.height}, environment);
    // Painted as its own window paints it, then laid over the frame.
    ui_core::ViewGraph popover(popoverSurface(surface.content, placement, scheme), environment);
    popover.setTextMeasurer(std::make_shared<QtTextMeasurer>());
    popover.layout(placement.frame.size());
    TextEditing popoverEditing(popover, std::make_shared<QtClipboard>());
    popoverEditing.sync();
    QImage layer(int(std::ceil(placement.frame.width * options.scale)), int(std::ceil(placement.frame.height * options.scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; clearing them lets the frame show wherever the popover
    // paints nothing.
    layer.fill(Qt::transparent);
    DisplayListPainter layerPainter;
    layerPainter.setFieldDrawer([&popoverEditing](QPainter& p, const ui_core::DisplayItem& item, ui_core::ColorScheme s) {
      popoverEditing.draw(p, item, s);
    });
    layerPainter.paint(layer, popover.displayList(), {}, options.scale, scheme);
    QPainter over(&image);
    // The placement is in view points and the image in pixels: x = 40 at scale 2 lands at 80.
    over.drawImage(QPointF(placement.frame.x * options.scale, placement.frame.y * options.scale), layer);
  }
  return image;
}

// Answers false when the image cannot be saved, which includes an empty one from a zero size.
bool renderViewToPNG(ui_core::AnyView view, ui_core::Size size, const std::string& path, const RenderOptions& options) {
  // Quality 80 is zlib's fastest level: the default level took longer than painting the frame.
  return renderView(std::move(view), size, options).save(QString::fromStdString(path), "PNG", 80);
}

}  // namespace kivo::ui_qt

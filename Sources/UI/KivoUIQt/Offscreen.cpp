/*
 * Renders a view tree into an image without showing a window, and encodes images as PNG through
 * libpng. renderView lays out a graph, syncs and places its field editors, paints the display
 * list, then paints each popover into its own layer and lays that over the frame. writePNG and
 * encodePNG share writeRows and differ in where libpng sends the bytes, a file or a vector.
 */
#include "KivoUIQt/Offscreen.hpp"

#include <QImage>
#include <QPainter>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/PopupWindows.hpp"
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
  editing.place(graph.displayList());
  if (options.prepareEditing) {
    // The callback may change focus or text, so layout, sync and placement run again before
    // anything is painted.
    options.prepareEditing(graph, editing);
    graph.layout(size);
    editing.sync();
    editing.place(graph.displayList());
  }
  // Rounded up so a fractional edge keeps its pixel: 100.5 points at scale 1.5 give 150.75, hence
  // 151 pixels.
  QImage image(int(std::ceil(size.width * options.scale)), int(std::ceil(size.height * options.scale)),
               QImage::Format_ARGB32_Premultiplied);
  DisplayListPainter painter;
  painter.setFieldDrawer([&editing](QPainter& p, const ui_core::DisplayItem& item, ui_core::ColorScheme scheme) {
    editing.draw(p, item, scheme);
  });
  // A scheme the views prefer wins over the one in the options, and the popovers below follow it
  // too.
  const auto scheme = graph.preferredColorScheme().value_or(options.colorScheme);
  painter.paint(image, graph.displayList(), {}, options.scale, scheme);
  environment.colorScheme = scheme;
  for (const auto& surface : graph.presentedSurfaces()) {
    // Other kinds of presented surface are left out of the picture.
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
    // Clears what the rounded body and the arrow leave bare, so the frame shows through there.
    layer.fill(Qt::transparent);
    DisplayListPainter layerPainter;
    layerPainter.setFieldDrawer([&popoverEditing](QPainter& p, const ui_core::DisplayItem& item, ui_core::ColorScheme s) {
      popoverEditing.draw(p, item, s);
    });
    layerPainter.paint(layer, popover.displayList(), {}, options.scale, scheme);
    QPainter over(&image);
    // The layer is already in device pixels, so only its origin is scaled: x 20 at scale 2 lands
    // at 40.
    over.drawImage(QPointF(placement.frame.x * options.scale, placement.frame.y * options.scale), layer);
  }
  return image;
}

namespace {

// libpng's own error path longjmps here; nothing in this frame needs destroying on the way out.
// Each row is unpremultiplied into `row` as it is written, so no second image is made. `output`
// points libpng at where the bytes go (a file, memory).
bool writeRows(const std::function<void(png_structp)>& output, const QImage& image, png_bytep row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // An error in a later libpng call comes back to this line with a non-zero value, and both
  // structs are freed here.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Must precede png_write_info, the first call that emits bytes.
  output(png);
  png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The fastest real compression, at the price of larger output.
  png_set_compression_level(png, 1);
  // One filter for every row: libpng's default tries all five on each row and keeps the best.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (int y = 0; y < image.height(); ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // PNG stores straight alpha: premultiplied red 128 at alpha 128 is written as 255 at alpha
      // 128.
      const QRgb pixel = qUnpremultiply(pixels[x]);
      png_bytep out = row + 4 * x;
      out[0] = png_byte(qRed(pixel));
      out[1] = png_byte(qGreen(pixel));
      out[2] = png_byte(qBlue(pixel));
      out[3] = png_byte(qAlpha(pixel));
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// An image already in the right format is returned as a shared copy without touching its pixels. A
// null image stays null, which both callers check afterwards.
QImage premultiplied(const QImage& painted) {
  return painted.format() == QImage::Format_ARGB32_Premultiplied ? painted
                                                                 : painted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool writePNG(const QImage& painted, const std::string& path) {
  // Written through libpng directly: QImage::save loads every image format plugin first, and its
  // PNG writer lets libpng try all five row filters at zlib's fastest level.
  const QImage image = premultiplied(painted);
  // Checked before the file is opened, so a null image, as a zero size gives, leaves an existing
  // file untouched.
  if (image.isNull()) return false;
  std::vector<png_byte> row(std::size_t(image.width()) * 4);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = writeRows([file](png_structp png) { png_init_io(png, file); }, image, row.data());
  // Closing flushes buffered bytes, so a full disk may show up only here. The result therefore
  // counts as part of the write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) std::remove(path.c_str());
  return written && closed;
}

// libpng calls this with each chunk of output. The vector comes from the pointer registered in
// encodePNG and must outlive the writeRows call.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePNG(const QImage& painted) {
  const QImage image = premultiplied(painted);
  if (image.isNull()) return std::nullopt;
  std::vector<png_byte> row(std::size_t(image.width()) * 4);
  std::vector<std::uint8_t> out;
  if (!writeRows([&out](png_structp png) { png_set_write_fn(png, &out, appendToVector, nullptr); }, image, row.data()))
    return std::nullopt;
  return out;
}

bool renderViewToPNG(ui_core::AnyView view, ui_core::Size size, const std::string& path, const RenderOptions& options) {
  return writePNG(renderView(std::move(view), size, options), path);
}

}  // namespace kivo::ui_qt

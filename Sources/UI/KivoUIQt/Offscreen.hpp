#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Environment.hpp"
#include "KivoUICore/Geometry.hpp"

class QImage;

namespace kivo::ui_core {
class ViewGraph;
}

namespace kivo::ui_qt {

class TextEditing;

struct RenderOptions {
  double scale = 1;
  ui_core::ColorScheme colorScheme = ui_core::ColorScheme::light;
  // Runs on the laid-out views' field editors before the frame is painted (a focus, a composition).
  std::function<void(ui_core::ViewGraph&, TextEditing&)> prepareEditing;
};

// One frame of `view` laid out in `size` (points) and painted into an image of size × scale device
// pixels, as a window shows it, with the popovers its views present drawn over it where their
// windows would go (inside the image). Needs a QGuiApplication (the offscreen platform does); main actor.
QImage renderView(ui_core::AnyView view, ui_core::Size size, const RenderOptions& options = {});

// The image as PNG data (unpremultiplied RGBA); none when libpng fails. Any thread.
std::optional<std::vector<std::uint8_t>> encodePNG(const QImage& image);

// The same, written as a PNG file; answers whether the file was written.
bool renderViewToPNG(ui_core::AnyView view, ui_core::Size size, const std::string& path, const RenderOptions& options = {});

}  // namespace kivo::ui_qt

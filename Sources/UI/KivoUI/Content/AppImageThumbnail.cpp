/*
 * Lays a picture out in a fixed frame under one scaling rule, then cuts it to the outline
 * thumbnailClip derives from the shape and that same frame size.
 */
#include "KivoUI/Content/AppImageThumbnail.hpp"

#include <algorithm>

#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

std::optional<ShapeOutline> thumbnailClip(const AppImageThumbnail::Shape& shape, Size size) {
  using Kind = AppImageThumbnail::Shape::Kind;
  switch (shape.kind) {
    case Kind::none: return std::nullopt;
    case Kind::rounded: return ShapeOutline::roundedRectangle(shape.radius);
    case Kind::roundedSmall: return ShapeOutline::roundedRectangle(8);
    case Kind::roundedMedium: return ShapeOutline::roundedRectangle(16);
    case Kind::circle: return ShapeOutline::circle();
    // Half the shorter side rounds the short ends fully: a 120 × 40 frame gets radius 20.
    case Kind::capsule: return ShapeOutline::roundedRectangle(std::min(size.width, size.height) / 2);
  }
  return std::nullopt;
}

AnyView AppImageThumbnail::body(ViewContext&) const {
  // Stretch maps to an empty mode, so neither proportion rule reaches the image.
  const std::optional<ContentMode> mode =
      sizing == Sizing::fit ? std::optional(ContentMode::fit) : sizing == Sizing::fill ? std::optional(ContentMode::fill) : std::nullopt;
  AnyView framed = Image(image, naturalSize, true, mode).frame(size.width, size.height);
  // Clipping follows framing, so the outline fits the frame rather than the picture's natural
  // size.
  if (const auto clip = thumbnailClip(shape, size)) framed = framed.clipShape(*clip);
  return framed;
}

}  // namespace kivo::kivo_ui

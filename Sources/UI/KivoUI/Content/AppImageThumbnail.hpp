#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A picture in a fixed frame, scaled by a rule and clipped to a shape.
struct AppImageThumbnail {
  // stretch: to the frame, ignoring proportions; fit: inside it; fill: over all of it.
  enum class Sizing { stretch, fit, fill };
  struct Shape {
    enum class Kind { rounded, none, roundedSmall, roundedMedium, circle, capsule };
    Kind kind = Kind::none;
    double radius = 0;  // rounded only
    static Shape rounded(double radius) { return {Kind::rounded, radius}; }
    bool operator==(const Shape&) const = default;
  };

  std::string image;  // the picture's path or resource name
  ui_core::Size naturalSize;
  ui_core::Size size;
  Sizing sizing = Sizing::fill;
  Shape shape;

  bool operator==(const AppImageThumbnail&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The clip outline of a thumbnail shape in a frame of `size`; none for `none`.
std::optional<ui_core::ShapeOutline> thumbnailClip(const AppImageThumbnail::Shape& shape, ui_core::Size size);

}  // namespace kivo::kivo_ui

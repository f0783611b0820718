#pragma once

#include <optional>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"
#include "KivoUICore/Path.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// Sparkline shapes: a polyline through `data` (MiniGraphLine) and the closed area under it
// (MiniGraphArea), in the rectangle they are given. `maxValue` sits on the top edge and 0 on the
// bottom one; values are not clamped. `xFractions` place the values across the width when there is
// one per value (each clamped to 0 … 1, a fraction that is not a number counting as 0), else the
// values are spaced evenly. No data, or a maximum that is not a positive number, gives an empty
// path; a value that is not finite breaks the line. Like any shape, the body fills the path with the
// foreground colour around it unless given a paint of its own (or strokes it, given a style).

// One fraction per value.
std::vector<double> resolvedXFractions(const std::optional<std::vector<double>>& fractions, std::size_t count);

struct MiniGraphLine {
  std::vector<double> data;
  double maxValue = 0;
  std::optional<std::vector<double>> xFractions;
  // What the body draws the path with; none: the foreground colour.
  std::optional<ui_core::Paint> paint;
  // Stroked with this style, else filled.
  std::optional<ui_core::StrokeStyle> stroke;

  ui_core::Path path(ui_core::Size size) const;
  bool operator==(const MiniGraphLine&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct MiniGraphArea {
  std::vector<double> data;
  double maxValue = 0;
  std::optional<std::vector<double>> xFractions;
  std::optional<ui_core::Paint> paint;

  ui_core::Path path(ui_core::Size size) const;
  bool operator==(const MiniGraphArea&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

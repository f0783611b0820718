#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "KivoUICore/DisplayList.hpp"
#include "KivoUICore/Paint.hpp"

class QImage;
class QPainter;
class QRect;
class QRegion;

namespace kivo::ui_qt {

// Paints the view core's display list with QPainter into a premultiplied ARGB image of the list's
// bounds times `scale`. Text items must come from a graph measured by QtTextMeasurer. Keeps what
// frames share: shadow pictures by their cache key, symbols, images. Materials blur what was painted
// under them (a box blur of a half-resolution copy). Main actor only.
class DisplayListPainter {
 public:
  DisplayListPainter();
  ~DisplayListPainter();
  DisplayListPainter(const DisplayListPainter&) = delete;
  DisplayListPainter& operator=(const DisplayListPainter&) = delete;

  // Repaints `damage` (root coordinates; empty: the whole list) of `target`; what lies outside it
  // keeps the last frame's pixels. Answers the device pixels repainted (the damage, grown around
  // materials).
  QRegion paint(QImage& target, const ui_core::DisplayList& list, const std::vector<ui_core::Rect>& damage = {},
             double scale = 1, ui_core::ColorScheme scheme = ui_core::ColorScheme::light);
  // paint() in two steps, for a target that must be told what will be painted before it is
  // reached: the device pixels of a target `bounds` large that `damage` repaints, and their painting.
  QRegion repaintRegion(const QRect& bounds, const ui_core::DisplayList& list, const std::vector<ui_core::Rect>& damage,
                        double scale, ui_core::ColorScheme scheme) const;
  void paintRegion(QImage& target, const ui_core::DisplayList& list, const QRegion& region, double scale,
                   ui_core::ColorScheme scheme);

  // Draws the text fields' items (their editors' text, selection and caret); without it fields
  // draw nothing.
  using FieldDrawer = std::function<void(QPainter&, const ui_core::DisplayItem&, ui_core::ColorScheme)>;
  void setFieldDrawer(FieldDrawer drawer);

  struct Caches;

 private:
  std::unique_ptr<Caches> caches_;
};

// Blurs a premultiplied ARGB image in place with three box passes of `radius` pixels each (close to
// a Gaussian reaching 3 × radius). Edges read transparent, or repeat the edge pixels when `clampEdges`.
void boxBlur(QImage& image, int radius, bool clampEdges = false);

}  // namespace kivo::ui_qt

#include "KivoUI/Charts/MiniGraph.hpp"

#include <cmath>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

std::vector<double> resolvedXFractions(const std::optional<std::vector<double>>& fractions, std::size_t count) {
  std::vector<double> out;
  out.reserve(count);
  if (fractions && fractions->size() == count) {
    for (double f : *fractions) out.push_back(std::isnan(f) || f <= 0 ? 0.0 : f > 1 ? 1.0 : f);
    return out;
  }
  if (count == 1) return {0.0};
  for (std::size_t i = 0; i < count; ++i) out.push_back(double(i) / double(count - 1));
  return out;
}

namespace {

// The points of a sparkline in a w × h rectangle; those of values that are not finite are absent.
std::vector<std::optional<Point>> sparkPoints(const std::vector<double>& data, double maxValue,
                                              const std::optional<std::vector<double>>& fractions, Size size) {
  std::vector<std::optional<Point>> points;
  if (data.empty() || !(maxValue > 0)) return points;
  const auto f = resolvedXFractions(fractions, data.size());
  points.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const Point p{f[i] * size.width, size.height - size.height * (data[i] / maxValue)};
    points.push_back(std::isfinite(p.x) && std::isfinite(p.y) ? std::optional<Point>(p) : std::nullopt);
  }
  return points;
}

AnyView drawn(std::function<Path(Size)> makePath, Paint paint, std::optional<StrokeStyle> stroke) {
  return GeometryReader([makePath = std::move(makePath), paint = std::move(paint), stroke = std::move(stroke)](Size size) {
    return stroke ? PathShape(makePath(size), std::nullopt, paint, *stroke) : PathShape(makePath(size), paint);
  });
}

}  // namespace

Path MiniGraphLine::path(Size size) const {
  Path path;
  bool drawing = false;
  for (const auto& p : sparkPoints(data, maxValue, xFractions, size)) {
    if (!p) {
      drawing = false;
      continue;
    }
    if (drawing) path.line(*p);
    else path.move(*p);
    drawing = true;
  }
  return path;
}

Path MiniGraphArea::path(Size size) const {
  Path path;
  const auto points = sparkPoints(data, maxValue, xFractions, size);
  if (points.empty()) return path;
  path.move({0, size.height});
  for (const auto& p : points)
    if (p) path.line(*p);
  path.line({resolvedXFractions(xFractions, data.size()).back() * size.width, size.height});
  path.close();
  return path;
}

// The caller's paint, else the foreground colour of the environment (black without one).
static Paint paintIn(const std::optional<Paint>& paint, ViewContext& context) {
  return paint ? *paint : Paint(context.environment().foregroundColor.value_or(blackColor));
}

AnyView MiniGraphLine::body(ViewContext& context) const {
  return drawn([self = *this](Size size) { return self.path(size); }, paintIn(paint, context), stroke);
}

AnyView MiniGraphArea::body(ViewContext& context) const {
  return drawn([self = *this](Size size) { return self.path(size); }, paintIn(paint, context), std::nullopt);
}

}  // namespace kivo::kivo_ui

#include "KivoUIQt/DisplayListPainter.hpp"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QRadialGradient>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "KivoUICore/ContentImage.hpp"
#include "KivoUIQt/ShapedText.hpp"
#include "KivoUIQt/Symbols.hpp"

namespace kivo::ui_qt {

using ui_core::BlendMode;
using ui_core::BlurMaterial;
using ui_core::Color;
using ui_core::DisplayItem;
using ui_core::Rect;
using ui_core::ShapeOutline;
using Kind = DisplayItem::Kind;

// 96 MiB of decoded RGBA: a few dozen screen-sized pictures.
constexpr std::size_t imageCacheBudget = std::size_t{96} << 20;
// Blurred layers kept from frame to frame, least recently drawn dropped first.
constexpr qsizetype blurredLayerBudget = qsizetype{24} << 20;

// A blurred layer's result, composed again while the layer's items stay the same. A wide blur keeps
// its lower-resolution picture as `image`, smaller than `size`: the painter scales it up as it
// composes it, into the damage alone, where a full-size copy made each frame cost a millisecond.
struct BlurredLayer {
  QImage image;
  QSize size;
  QPoint origin;
  std::optional<QRect> clipTo;
  quint64 used = 0;
};

struct DisplayListPainter::Caches {
  QHash<quint64, QImage> shadows;
  QHash<quint64, BlurredLayer> blurredLayers;
  qsizetype blurredLayerBytes = 0;
  quint64 frames = 0;
  // Pictures decoded by the content views' decoder: the size their header gives is checked against
  // its pixel cap before any pixel is decoded, and the kept pictures stay within a byte budget.
  ui_core::ImageCache images{imageCacheBudget};
  QHash<QString, QImage> symbols;
  QSet<QString> missingImages;
  DisplayListPainter::FieldDrawer fieldDrawer;
};

namespace {

// ---- blur ------------------------------------------------------------------------------------

void blurLine(const QRgb* in, QRgb* out, std::ptrdiff_t outStep, int n, int r, bool clamp) {
  const int window = 2 * r + 1;
  auto at = [&](int i) -> QRgb {
    if (i < 0) return clamp ? in[0] : 0;
    if (i >= n) return clamp ? in[n - 1] : 0;
    return in[i];
  };
  quint32 a = 0, red = 0, green = 0, blue = 0;
  auto add = [&](QRgb p, int sign) {
    a += quint32(sign * int(qAlpha(p)));
    red += quint32(sign * int(qRed(p)));
    green += quint32(sign * int(qGreen(p)));
    blue += quint32(sign * int(qBlue(p)));
  };
  for (int i = -r; i <= r; ++i) add(at(i), 1);
  const quint32 half = quint32(window / 2);
  for (int i = 0; i < n; ++i) {
    out[i * outStep] = qRgba(int((red + half) / window), int((green + half) / window), int((blue + half) / window),
                             int((a + half) / window));
    add(at(i - r), -1);
    add(at(i + r + 1), 1);
  }
}

// ---- geometry and paint ----------------------------------------------------------------------

QRectF qrect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

QColor qcolor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.opacity)); }

// A rounded rectangle whose corners ease into the sides (curvature grows from zero) instead of
// meeting them with a quarter circle; the corner takes 1.53 × radius of each side.
void addContinuousRoundedRect(QPainterPath& path, const QRectF& r, double radius) {
  constexpr double reach = 1.52866483;
  radius = std::min(radius, std::min(r.width(), r.height()) / 2 / reach);
  const double x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom(), k = radius;
  // One corner's curves from the end of one side to the start of the next, in the corner's frame:
  // u runs along the incoming side towards the corner, v along the outgoing side away from it.
  struct P {
    double u, v;
  };
  static constexpr P curve[9] = {{1.08849296, 0},          {0.86840694, 0},          {0.63149379, 0.07491139},
                                 {0.37282383, 0.16905956}, {0.16905956, 0.37282383}, {0.07491139, 0.63149379},
                                 {0, 0.86840694},          {0, 1.08849296},          {0, reach}};
  // Each corner: its point, the direction along the incoming side, the direction of the outgoing side.
  struct Corner {
    double cx, cy, ux, uy, vx, vy;
  };
  const Corner corners[4] = {{x1, y0, -1, 0, 0, 1}, {x1, y1, 0, -1, -1, 0}, {x0, y1, 1, 0, 0, -1}, {x0, y0, 0, 1, 1, 0}};
  path.moveTo(x0 + reach * k, y0);
  for (const Corner& c : corners) {
    auto at = [&](P p) { return QPointF(c.cx + (c.ux * p.u + c.vx * p.v) * k, c.cy + (c.uy * p.u + c.vy * p.v) * k); };
    path.lineTo(at({reach, 0}));
    for (int i = 0; i < 9; i += 3) path.cubicTo(at(curve[i]), at(curve[i + 1]), at(curve[i + 2]));
  }
  path.closeSubpath();
}

QPainterPath shapePath(const ShapeOutline& shape, const Rect& rect) {
  QPainterPath path;
  const QRectF r = qrect(shape.pathBounds(rect));
  switch (shape.kind) {
    case ShapeOutline::Kind::rectangle: path.addRect(r); break;
    case ShapeOutline::Kind::circle:
    case ShapeOutline::Kind::ellipse: path.addEllipse(r); break;
    case ShapeOutline::Kind::arc: {
      const double sweep = std::clamp(shape.arcFraction, 0.0, 1.0) * 360;
      path.arcMoveTo(r, 90);
      path.arcTo(r, 90, -sweep);
      break;
    }
    case ShapeOutline::Kind::triangle: {
      QPolygonF points;
      switch (shape.apex) {
        case ui_core::Edge::top: points << QPointF(r.center().x(), r.top()) << r.bottomRight() << r.bottomLeft(); break;
        case ui_core::Edge::bottom: points << QPointF(r.center().x(), r.bottom()) << r.topLeft() << r.topRight(); break;
        case ui_core::Edge::leading: points << QPointF(r.left(), r.center().y()) << r.topRight() << r.bottomRight(); break;
        case ui_core::Edge::trailing: points << QPointF(r.right(), r.center().y()) << r.bottomLeft() << r.topLeft(); break;
      }
      path.addPolygon(points);
      path.closeSubpath();
      break;
    }
    case ShapeOutline::Kind::capsule: {
      const double radius = std::min(r.width(), r.height()) / 2;
      path.addRoundedRect(r, radius, radius);
      break;
    }
    case ShapeOutline::Kind::roundedRectangle:
      if (shape.cornerRadius <= 0)
        path.addRect(r);
      else if (shape.cornerStyle == ui_core::RoundedCornerStyle::continuous)
        addContinuousRoundedRect(path, r, shape.cornerRadius);
      else {
        const double radius = std::min({shape.cornerRadius, r.width() / 2, r.height() / 2});
        path.addRoundedRect(r, radius, radius);
      }
      break;
  }
  return path;
}

// A drawn path of the core, placed at `origin`.
QPainterPath drawnPath(const ui_core::Path& source, QPointF origin) {
  QPainterPath path;
  for (const auto& e : source.elements()) {
    const QPointF at(origin.x() + e.point.x, origin.y() + e.point.y);
    switch (e.kind) {
      case ui_core::Path::Element::Kind::move: path.moveTo(at); break;
      case ui_core::Path::Element::Kind::line: path.lineTo(at); break;
      case ui_core::Path::Element::Kind::close: path.closeSubpath(); break;
      case ui_core::Path::Element::Kind::ellipse: path.addEllipse(QRectF(at, QSizeF(e.size.width, e.size.height))); break;
    }
  }
  return path;
}

// Strokes an open polyline path of many segments as separate lines and joins. Qt's antialiased
// stroker works out a whole path's outline and rasterises it as one: a chart line of 400 points
// swinging across the plot took 60–80 ms that way, and 2–3 ms as butt-ended lines with each join
// filled on its own (a miter within the pen's limit, a bevel past it, a disc for round joins).
// Only opaque, undashed strokes are drawn this way: where a line and its join overlap, a
// translucent colour would show twice.
bool strokeAsLines(QPainter& p, const ui_core::Path& source, QPointF origin, const QPen& pen) {
  constexpr std::size_t longPath = 32;
  const auto& elements = source.elements();
  if (elements.size() <= longPath || pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern ||
      pen.brush().color().alpha() != 255)
    return false;
  for (const auto& e : elements)
    if (e.kind == ui_core::Path::Element::Kind::close || e.kind == ui_core::Path::Element::Kind::ellipse) return false;
  auto at = [&](std::size_t i) { return QPointF(origin.x() + elements[i].point.x, origin.y() + elements[i].point.y); };
  const double half = pen.widthF() / 2;
  QList<QLineF> inner, ends;
  inner.reserve(qsizetype(elements.size()));
  std::vector<QPolygonF> joins;
  std::vector<QPointF> discs;
  auto join = [&](QPointF a, QPointF b, QPointF c) {
    QPointF d1 = b - a, d2 = c - b;
    const double l1 = std::hypot(d1.x(), d1.y()), l2 = std::hypot(d2.x(), d2.y());
    if (l1 <= 0 || l2 <= 0) return;
    d1 /= l1;
    d2 /= l2;
    const double cross = d1.x() * d2.y() - d1.y() * d2.x(), dot = d1.x() * d2.x() + d1.y() * d2.y();
    if (std::abs(cross) < 1e-12 && dot > 0) return;  // straight on: nothing to fill
    if (pen.joinStyle() == Qt::RoundJoin) return discs.push_back(b);
    const double side = cross > 0 ? -1 : 1;  // the outer side of the turn
    const QPointF n1(-d1.y() * side, d1.x() * side), n2(-d2.y() * side, d2.x() * side);
    const QPointF outerA = b + n1 * half, outerB = b + n2 * half;
    // The join also covers a sliver of both lines' ends, so that their antialiased butt edges do
    // not show as a faint seam across the stroke.
    const double overlap = std::min({0.75, l1 / 2, l2 / 2});
    QPolygonF polygon({b - d1 * overlap - n1 * half, b - d1 * overlap + n1 * half, outerA});
    const bool miter = pen.joinStyle() != Qt::BevelJoin && 1 + dot > 0 && 1 / std::sqrt((1 + dot) / 2) <= pen.miterLimit();
    if (miter) polygon << b + (n1 + n2) * (half / (1 + dot));
    polygon << outerB << b + d2 * overlap + n2 * half << b + d2 * overlap - n2 * half << b;
    joins.push_back(std::move(polygon));
  };
  for (std::size_t start = 0; start < elements.size();) {
    std::size_t end = start + 1;  // one run: a move and the lines after it
    while (end < elements.size() && elements[end].kind == ui_core::Path::Element::Kind::line) ++end;
    for (std::size_t i = start + 1; i < end; ++i) {
      (i == start + 1 || i == end - 1 ? ends : inner).append(QLineF(at(i - 1), at(i)));
      if (i + 1 < end) join(at(i - 1), at(i), at(i + 1));
    }
    start = end;
  }
  QPen butt = pen;
  butt.setCapStyle(Qt::FlatCap);
  p.setPen(butt);
  p.drawLines(inner);
  p.setPen(pen);
  p.drawLines(ends);
  p.setPen(Qt::NoPen);
  p.setBrush(pen.brush());
  for (const auto& polygon : joins) p.drawPolygon(polygon);
  for (const auto& centre : discs) p.drawEllipse(centre, half, half);
  p.setBrush(Qt::NoBrush);
  return true;
}

void setStops(QGradient& gradient, const std::vector<Color>& colors) {
  if (colors.empty()) return;
  if (colors.size() == 1) {
    gradient.setColorAt(0, qcolor(colors[0]));
    return;
  }
  for (std::size_t i = 0; i < colors.size(); ++i) gradient.setColorAt(double(i) / double(colors.size() - 1), qcolor(colors[i]));
}

QBrush brushOf(const ui_core::Paint& paint, const Rect& rect) {
  if (const auto* color = std::get_if<Color>(&paint)) return QBrush(qcolor(*color));
  if (const auto* linear = std::get_if<ui_core::LinearGradient>(&paint)) {
    QLinearGradient gradient(QPointF(rect.x + rect.width * linear->startPoint.x, rect.y + rect.height * linear->startPoint.y),
                             QPointF(rect.x + rect.width * linear->endPoint.x, rect.y + rect.height * linear->endPoint.y));
    setStops(gradient, linear->colors);
    return QBrush(gradient);
  }
  const auto& radial = std::get<ui_core::RadialGradient>(paint);
  const QPointF center(rect.x + rect.width * radial.center.x, rect.y + rect.height * radial.center.y);
  QRadialGradient gradient(center, std::max(radial.endRadius, 0.001), center, std::max(0.0, radial.startRadius));
  setStops(gradient, radial.colors);
  return QBrush(gradient);
}

// Whether a paint leaves every pixel as it was: a clear colour, or a gradient whose stops are all
// clear (the loading screen's background circles, before the theme's colours are there).
bool paintsNothing(const ui_core::Paint& paint) {
  auto clear = [](const Color& color) { return color.opacity <= 0; };
  if (const auto* color = std::get_if<Color>(&paint)) return clear(*color);
  const auto& colors = std::holds_alternative<ui_core::LinearGradient>(paint) ? std::get<ui_core::LinearGradient>(paint).colors
                                                                               : std::get<ui_core::RadialGradient>(paint).colors;
  return !colors.empty() && std::all_of(colors.begin(), colors.end(), clear);
}

QPainter::CompositionMode compositionOf(BlendMode blend) {
  switch (blend) {
    case BlendMode::multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::screen: return QPainter::CompositionMode_Screen;
    case BlendMode::overlay: return QPainter::CompositionMode_Overlay;
    case BlendMode::destinationOut: return QPainter::CompositionMode_DestinationOut;
    case BlendMode::plusLighter: return QPainter::CompositionMode_Plus;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

// The three box passes reach 3 × the box radius; a blur of `radius` points reaches twice that.
int boxRadiusFor(double radius) { return std::max(0, int(std::lround(radius * 2 / 3))); }

// Blurs at 1 / `factor` of the resolution (factor² times fewer pixels, and the box shrinks by the
// factor too), then scales back.
QImage blurredSmall(const QImage& image, double radius, bool clampEdges, int factor) {
  const int w = std::max(1, image.width() / factor), h = std::max(1, image.height() / factor);
  QImage small = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  boxBlur(small, boxRadiusFor(radius / factor), clampEdges);
  return small;
}

QImage blurredScaledDown(const QImage& image, double radius, bool clampEdges, int factor) {
  if (radius <= 0 || image.isNull()) return image;
  return blurredSmall(image, radius, clampEdges, factor).scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage blurredHalf(const QImage& image, double radius, bool clampEdges) { return blurredScaledDown(image, radius, clampEdges, 2); }

// A wide blur leaves no detail finer than a fraction of its radius: it is blurred at a resolution
// that keeps at least 12 pixels of radius (an eighth at most), a narrow one at full resolution.
int blurScaleFactor(double radius) {
  int factor = 1;
  while (factor < 8 && radius / (factor * 2) >= 12) factor *= 2;
  return factor;
}

// The material's blur radius and the tint laid over the blurred backdrop, by weight and scheme.
struct MaterialLook {
  double radius;
  QColor tint;
};

MaterialLook materialLook(BlurMaterial material, ui_core::ColorScheme scheme) {
  static constexpr double radii[] = {10, 15, 20, 25, 30};
  static constexpr double light[] = {0.30, 0.45, 0.60, 0.72, 0.84};
  static constexpr double dark[] = {0.35, 0.50, 0.62, 0.74, 0.86};
  const auto i = std::size_t(material);
  if (scheme == ui_core::ColorScheme::dark) return {radii[i], QColor::fromRgbF(0.11f, 0.11f, 0.12f, float(dark[i]))};
  return {radii[i], QColor::fromRgbF(0.97f, 0.97f, 0.98f, float(light[i]))};
}

QImage tinted(const QImage& alphaSource, const QColor& color) {
  QImage out = alphaSource.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  return out;
}

void adjustBrightness(QImage& image, double amount) {
  const int delta = int(std::lround(amount * 255));
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int a = qAlpha(row[x]);
      if (a == 0) continue;
      // Premultiplied: the added light is scaled by the pixel's own coverage.
      const int d = delta * a / 255;
      row[x] = qRgba(std::clamp(qRed(row[x]) + d, 0, a), std::clamp(qGreen(row[x]) + d, 0, a),
                     std::clamp(qBlue(row[x]) + d, 0, a), a);
    }
  }
}

// ---- one frame ---------------------------------------------------------------------------------

struct Surface {
  QImage* image;
  QImage owned;
  QPoint origin;  // device position of the image's top-left pixel
  QRegion area;   // device pixels whose result matters
  std::unique_ptr<QPainter> painter;
  // A layer drawn at a lower resolution than the device stands for `size` device pixels, its image
  // scaled down to fit them; otherwise `size` is the image's.
  QSize size;
  QTransform toImage;  // device pixels to the image's
};

struct Open {
  Kind kind;
  const DisplayItem* item;
  QTransform worldBefore;
  bool layer = false;
  bool hasMask = false;
  quint64 blurKey = 0;  // a blurred layer kept for later frames under this key
  std::optional<QRegion> shows;  // where the layer's result can still show, when less than its bounds
};

class Frame {
 public:
  Frame(DisplayListPainter::Caches& caches, QImage& target, const QRegion& damage, double scale, ui_core::ColorScheme scheme)
      : caches_(caches), scale_(scale), scheme_(scheme), world_(QTransform::fromScale(scale, scale)) {
    auto root = std::make_unique<Surface>();
    root->image = &target;
    root->area = damage;
    root->size = target.size();
    root->painter = std::make_unique<QPainter>(&target);
    root->painter->setClipRegion(damage);
    root->painter->setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : damage) root->painter->fillRect(r, Qt::transparent);
    root->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    surfaces_.push_back(std::move(root));
    prepare(painter());
  }

  void run(const std::vector<DisplayItem>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const DisplayItem& item = items[i];
      if (item.kind == Kind::pop) {
        pop();
        continue;
      }
      if (item.kind == Kind::maskContent) {
        beginMask();
        continue;
      }
      const bool opens = item.kind >= Kind::pushTransform && item.kind <= Kind::pushMask;
      if (!visible(item)) {
        if (opens) i = matchingPop(items, i);
        continue;
      }
      if (opens && item.kind != Kind::pushTransform && item.kind != Kind::pushClip && drawsNothing(items, i)) {
        // A layer of clear fills composes clear pixels, which change nothing under it, whatever
        // it does to them (a blur of nothing is nothing).
        i = matchingPop(items, i);
        continue;
      }
      if (item.kind == Kind::pushBlur) {
        // A blur costs far more than drawing what it blurs: a layer whose items are those of a
        // frame before is composed from that frame's result.
        const std::size_t end = matchingPop(items, i);
        const quint64 key = blurredLayerKey(items, i, end);
        // A wide blur reaches far beyond its shape, mostly under what is drawn opaque over it later
        // (the background's circles under the workbench): it is composed where it can still show.
        std::optional<QRegion> shows;
        if (surfaces_.size() == 1) {
          const QRegion hidden = coveredAfter(items, end, int(opens_.size()));
          if (!hidden.isEmpty()) shows = QRegion(device(item.bounds)).subtracted(hidden);
        }
        if (key != 0) {
          if (const auto found = caches_.blurredLayers.find(key); found != caches_.blurredLayers.end()) {
            found->used = caches_.frames;
            compose(found->image, found->origin, 1, QPainter::CompositionMode_SourceOver, found->clipTo, found->size, shows);
            i = end;
            continue;
          }
        }
        if (const int factor = blurScaleFactor(item.amount * scale_); !item.opaque && factor > 1 && holdsOnlyFills(items, i))
          pushReduced(item, factor);
        else
          push(item);
        opens_.back().blurKey = key;
        opens_.back().shows = shows;
      } else if (item.kind == Kind::pushOpacity && item.amount >= 1 && needsNoLayer(items, i)) {
        // A group at full opacity over one item looks the same drawn straight onto the surface:
        // no layer to fill, draw into and compose (the loading screen's glow, as large as the window).
        painter().save();
        opens_.push_back(Open{item.kind, &item, world_});
      } else if (opens) {
        push(item);
      } else {
        draw(item);
      }
    }
  }

 private:
  Surface& top() { return *surfaces_.back(); }
  QPainter& painter() { return *top().painter; }

  void prepare(QPainter& p) {
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.setTransform(world_ * top().toImage);
  }

  QRect device(const Rect& r) const { return QRectF(r.x * scale_, r.y * scale_, r.width * scale_, r.height * scale_).toAlignedRect(); }

  bool visible(const DisplayItem& item) { return top().area.intersects(device(item.bounds)); }

  // Names what a blurred layer's pixels depend on: each item's content and bounds, where the layer
  // stands on the device and the scheme; 0 when a field or native view inside it draws what the
  // items do not say.
  quint64 blurredLayerKey(const std::vector<DisplayItem>& items, std::size_t open, std::size_t end) const {
    quint64 key = 1469598103934665603ull;
    auto mix = [&key](quint64 value) { key = (key ^ value) * 1099511628211ull; };
    auto mixDouble = [&mix](double value) { mix(std::bit_cast<quint64>(value)); };
    for (std::size_t i = open; i < end && i < items.size(); ++i) {
      const DisplayItem& item = items[i];
      if (item.kind == Kind::textField || item.kind == Kind::hosted) return 0;
      mix(item.contentHash);
      for (double v : {item.bounds.x, item.bounds.y, item.bounds.width, item.bounds.height}) mixDouble(v);
    }
    for (double v : {world_.m11(), world_.m12(), world_.m21(), world_.m22(), world_.dx(), world_.dy(), scale_}) mixDouble(v);
    const QRect frame = surfaces_.front()->image->rect();
    mix(quint64(frame.width()) << 32 | quint64(frame.height()));
    mix(quint64(scheme_));
    return key == 0 ? 1 : key;
  }

  void keepBlurredLayer(quint64 key, BlurredLayer layer) {
    const qsizetype bytes = layer.image.sizeInBytes();
    if (bytes > blurredLayerBudget / 2) return;
    auto& kept = caches_.blurredLayers;
    while (caches_.blurredLayerBytes + bytes > blurredLayerBudget && !kept.isEmpty()) {
      auto oldest = kept.begin();
      for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->used < oldest->used) oldest = it;
      caches_.blurredLayerBytes -= oldest->image.sizeInBytes();
      kept.erase(oldest);
    }
    layer.used = caches_.frames;
    kept.insert(key, std::move(layer));
    caches_.blurredLayerBytes += bytes;
  }

  static std::size_t matchingPop(const std::vector<DisplayItem>& items, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < items.size(); ++i) {
      if (items[i].kind >= Kind::pushTransform && items[i].kind <= Kind::pushMask) ++depth;
      if (items[i].kind == Kind::pop && --depth == 0) return i;
    }
    return items.size();
  }

  // Whether the items inside the layer that opens at `open` come out the same drawn straight onto
  // the surface below, to the last bit: one item that draws over what lies under it, under
  // transforms and clips at most. Within a layer of their own, a blend mode and a material see
  // only the layer's content; Qt blends text with gamma correction onto opaque pixels only; and
  // translucent items that overlap round differently when composed twice.
  static bool needsNoLayer(const std::vector<DisplayItem>& items, std::size_t open) {
    const std::size_t end = matchingPop(items, open);
    int drawing = 0;
    for (std::size_t i = open + 1; i < end; ++i)
      switch (items[i].kind) {
        case Kind::fillShape:
        case Kind::strokeShape:
        case Kind::symbol:
        case Kind::image:
        case Kind::shadow:
          if (++drawing > 1) return false;
          break;
        case Kind::pushTransform:
        case Kind::pushClip:
        case Kind::pop: break;
        default: return false;
      }
    return true;
  }

  // How far outside the area a layer's content can still change the area's pixels.
  double reach(const DisplayItem& item) const {
    if (item.kind == Kind::pushBlur) return item.amount * 2 * scale_;
    if (item.kind == Kind::pushShadow)
      return (item.shadow.radius * 2 + std::max(std::abs(item.shadow.x), std::abs(item.shadow.y))) * scale_;
    return 0;
  }

  // Whether the layer that opens at `open` holds nothing but filled shapes, under transforms and
  // clips at most: such content can be drawn at a lower resolution as it is, where text, pictures
  // and nested layers would come out otherwise than scaled down.
  static bool holdsOnlyFills(const std::vector<DisplayItem>& items, std::size_t open) {
    const std::size_t end = matchingPop(items, open);
    for (std::size_t i = open + 1; i < end; ++i)
      switch (items[i].kind) {
        case Kind::fillShape:
        case Kind::pushTransform:
        case Kind::pushClip:
        case Kind::pop: break;
        default: return false;
      }
    return true;
  }

  // The device pixels of the root surface that items after `from` cover with an opaque colour
  // (rectangles of the list's top level, their partly covered edge pixels left out), up to the
  // first material, which reads the pixels around it. `depth`: how many groups are open at `from`.
  QRegion coveredAfter(const std::vector<DisplayItem>& items, std::size_t from, int depth) const {
    QRegion covered;
    for (std::size_t i = from + 1; i < items.size(); ++i) {
      const DisplayItem& item = items[i];
      if (item.kind == Kind::material) break;
      if (item.kind >= Kind::pushTransform && item.kind <= Kind::pushMask) ++depth;
      if (item.kind == Kind::pop) --depth;
      const bool square = item.shape.kind == ShapeOutline::Kind::rectangle ||
                          (item.shape.kind == ShapeOutline::Kind::roundedRectangle && item.shape.cornerRadius <= 0);
      const auto* color = std::get_if<Color>(&item.paint);
      if (depth != 0 || item.kind != Kind::fillShape || item.path || !square || !color || color->opacity < 1) continue;
      const QRectF r = QTransform::fromScale(scale_, scale_).mapRect(qrect(item.rect));  // the top level's world
      const QRect inside(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                         QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
      if (inside.isValid()) covered += inside;
    }
    return covered;
  }

  // Whether the layer that opens at `open` holds only fills that leave every pixel as it was.
  static bool drawsNothing(const std::vector<DisplayItem>& items, std::size_t open) {
    if (!holdsOnlyFills(items, open)) return false;
    const std::size_t end = matchingPop(items, open);
    for (std::size_t i = open + 1; i < end; ++i)
      if (items[i].kind == Kind::fillShape && !paintsNothing(items[i].paint)) return false;
    return true;
  }

  // A wide blur's layer drawn straight at the resolution it is blurred at (1 / `factor`, as
  // `blurredSmall` scales a full-size layer down): no full-size image to fill, draw and scale down.
  void pushReduced(const DisplayItem& item, int factor) {
    const QRect bounds = device(item.bounds).intersected(surfaces_.front()->image->rect());
    const QSize size = bounds.size().expandedTo({1, 1});
    const QSize reduced(std::max(1, size.width() / factor), std::max(1, size.height() / factor));
    openSurface(bounds, reduced);
    opens_.push_back(Open{item.kind, &item, world_, true});
  }

  void openSurface(const QRect& rect) { openSurface(rect, rect.size().expandedTo({1, 1})); }

  void openSurface(const QRect& rect, QSize pixels) {
    auto layer = std::make_unique<Surface>();
    layer->owned = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer->owned.fill(Qt::transparent);
    layer->image = &layer->owned;
    layer->origin = rect.topLeft();
    layer->area = QRegion(rect);
    layer->size = rect.size().expandedTo({1, 1});
    layer->toImage = QTransform::fromTranslate(-rect.x(), -rect.y());
    if (pixels != layer->size)
      layer->toImage *= QTransform::fromScale(double(pixels.width()) / layer->size.width(), double(pixels.height()) / layer->size.height());
    layer->painter = std::make_unique<QPainter>(layer->image);
    surfaces_.push_back(std::move(layer));
    prepare(painter());
  }

  void push(const DisplayItem& item) {
    Open open{item.kind, &item, world_};
    switch (item.kind) {
      case Kind::pushTransform:
        painter().save();
        world_ = QTransform(item.transform.a, item.transform.b, item.transform.c, item.transform.d, item.transform.tx,
                            item.transform.ty) *
                 world_;
        painter().setTransform(world_ * top().toImage);
        break;
      case Kind::pushClip:
        painter().save();
        painter().setClipPath(shapePath(item.shape, item.rect), Qt::IntersectClip);
        break;
      default: {
        // A layer that blurs is drawn whole, however little of it is damaged: its half-resolution
        // grid, and so its pixels, stay the same from frame to frame. Others need only the damage.
        const QRect frame = surfaces_.front()->image->rect();
        const QRect bounds = reach(item) > 0 ? device(item.bounds).intersected(frame)
                                             : device(item.bounds).intersected(top().area.boundingRect()).intersected(frame);
        openSurface(bounds);
        open.layer = true;
        break;
      }
    }
    opens_.push_back(open);
  }

  void beginMask() {
    if (opens_.empty() || !opens_.back().layer) return;
    const Surface& content = top();
    const QRect rect(content.origin, content.image->size());
    openSurface(rect);
    opens_.back().hasMask = true;
  }

  void pop() {
    if (opens_.empty()) return;
    const Open open = opens_.back();
    opens_.pop_back();
    if (!open.layer) {
      painter().restore();
      world_ = open.worldBefore;
      return;
    }
    std::unique_ptr<Surface> mask;
    if (open.hasMask) {
      mask = std::move(surfaces_.back());
      surfaces_.pop_back();
      mask->painter.reset();
    }
    std::unique_ptr<Surface> layer = std::move(surfaces_.back());
    surfaces_.pop_back();
    layer->painter.reset();
    QImage& image = *layer->image;
    const DisplayItem& item = *open.item;
    double opacity = 1;
    auto mode = QPainter::CompositionMode_SourceOver;
    std::optional<QRect> clipTo;
    QImage blurredSmallLayer;  // a wide blur's lower-resolution picture, composed in its stead
    switch (open.kind) {
      case Kind::pushOpacity: opacity = std::clamp(item.amount, 0.0, 1.0); break;
      case Kind::pushBrightness: adjustBrightness(image, item.amount); break;
      case Kind::pushBlend: mode = compositionOf(item.blend); break;
      case Kind::pushBlur:
        if (item.opaque) {
          // An opaque blur keeps its frame filled to the edges: the edge pixels repeat outwards.
          const QRect frame = world_.mapRect(qrect(item.rect)).toAlignedRect().translated(-layer->origin).intersected(image.rect());
          QImage inside = image.copy(frame);
          boxBlur(inside, boxRadiusFor(item.amount * scale_), true);
          image.fill(Qt::transparent);
          QPainter(&image).drawImage(frame.topLeft(), inside);
          clipTo = frame.translated(layer->origin);
        } else if (const int factor = blurScaleFactor(item.amount * scale_); factor > 1) {
          if (layer->size != image.size()) {  // drawn at its lower resolution already
            boxBlur(image, boxRadiusFor(item.amount * scale_ / factor), false);
            blurredSmallLayer = image;
          } else {
            blurredSmallLayer = blurredSmall(image, item.amount * scale_, false, factor);
          }
        } else {
          boxBlur(image, boxRadiusFor(item.amount * scale_));
        }
        break;
      case Kind::pushShadow: {
        const QImage shadow = tinted(blurredHalf(image, item.shadow.radius * scale_, false), qcolor(item.shadow.color));
        compose(shadow, layer->origin + QPoint(int(std::lround(item.shadow.x * scale_)), int(std::lround(item.shadow.y * scale_))),
                1, QPainter::CompositionMode_SourceOver, std::nullopt);
        break;
      }
      case Kind::pushMask:
        if (mask) {
          QPainter p(&image);
          p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
          p.drawImage(0, 0, *mask->image);
        } else {
          image.fill(Qt::transparent);  // a mask without content shows nothing
        }
        break;
      default: break;
    }
    const QImage& picture = blurredSmallLayer.isNull() ? image : blurredSmallLayer;
    if (open.blurKey != 0) keepBlurredLayer(open.blurKey, BlurredLayer{picture, layer->size, layer->origin, clipTo});
    compose(picture, layer->origin, opacity, mode, clipTo, layer->size, open.shows);
  }

  // Draws a device-pixel image at its device position onto the surface below, scaled up smoothly
  // to `size` when given a smaller one.
  void compose(const QImage& image, QPoint origin, double opacity, QPainter::CompositionMode mode, std::optional<QRect> clipTo,
               std::optional<QSize> size = std::nullopt, const std::optional<QRegion>& shows = std::nullopt) {
    if (shows && shows->isEmpty()) return;
    QPainter& p = painter();
    p.save();
    p.resetTransform();
    if (clipTo) p.setClipRect(clipTo->translated(-top().origin), Qt::IntersectClip);
    if (shows) p.setClipRegion(shows->translated(-top().origin), Qt::IntersectClip);
    p.setOpacity(opacity);
    p.setCompositionMode(mode);
    if (size && *size != image.size()) {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRect(origin - top().origin, *size), image);
    } else {
      p.drawImage(origin - top().origin, image);
    }
    p.restore();
  }

  void draw(const DisplayItem& item) {
    QPainter& p = painter();
    switch (item.kind) {
      case Kind::fillShape:
        p.fillPath(item.path ? drawnPath(*item.path, QPointF(item.rect.x, item.rect.y)) : shapePath(item.shape, item.rect),
                   brushOf(item.paint, item.rect));
        break;
      case Kind::strokeShape: {
        const double width = item.stroke.lineWidth;
        const Rect rect = item.strokeInside ? item.rect.insetBy(width / 2, width / 2) : item.rect;
        QPen pen(brushOf(item.paint, item.rect), width);
        pen.setCapStyle(item.stroke.lineCap == ui_core::LineCap::round    ? Qt::RoundCap
                        : item.stroke.lineCap == ui_core::LineCap::square ? Qt::SquareCap
                                                                           : Qt::FlatCap);
        // A miter past its limit becomes a bevel, as in SVG and the platforms' strokes (Qt's own
        // miter join cuts it at the limit instead, a long spike at every sharp turn).
        pen.setJoinStyle(item.stroke.lineJoin == ui_core::LineJoin::round   ? Qt::RoundJoin
                         : item.stroke.lineJoin == ui_core::LineJoin::bevel ? Qt::BevelJoin
                                                                            : Qt::SvgMiterJoin);
        pen.setMiterLimit(item.stroke.miterLimit);
        if (!item.stroke.dash.empty() && width > 0) {
          // Qt measures dashes in pen widths.
          QList<qreal> pattern;
          for (double length : item.stroke.dash) pattern.append(std::max(length, 0.0) / width);
          if (pattern.size() % 2) pattern.append(pattern);
          pen.setDashPattern(pattern);
          pen.setDashOffset(item.stroke.dashPhase / width);
        }
        if (item.path && strokeAsLines(p, *item.path, QPointF(item.rect.x, item.rect.y), pen)) break;
        p.strokePath(item.path ? drawnPath(*item.path, QPointF(item.rect.x, item.rect.y)) : shapePath(item.shape, rect), pen);
        break;
      }
      case Kind::text:
        if (const auto* shaped = static_cast<const ShapedText*>(item.textLayout.get())) {
          p.setPen(QPen(brushOf(item.paint, item.rect), 1));
          shaped->layout.draw(&p, QPointF(item.rect.x, item.rect.y));
        }
        break;
      case Kind::symbol: drawSymbol(item); break;
      case Kind::image: drawImage(item); break;
      case Kind::material: drawMaterial(item); break;
      case Kind::shadow: drawShadow(item); break;
      case Kind::textField:
        if (caches_.fieldDrawer) caches_.fieldDrawer(p, item, scheme_);
        break;
      default: break;  // hosted views: the window places their widgets over the area
    }
  }

  void drawSymbol(const DisplayItem& item) {
    const QRect size = device(item.rect);
    const Color color = std::holds_alternative<Color>(item.paint) ? std::get<Color>(item.paint) : ui_core::blackColor;
    const QString key = QString::fromStdString(item.name) + QLatin1Char('@') + QString::number(size.width()) + 'x' +
                        QString::number(size.height()) + '#' + qcolor(color).name(QColor::HexArgb);
    auto found = caches_.symbols.find(key);
    if (found == caches_.symbols.end()) found = caches_.symbols.insert(key, renderSymbol(item.name, size.size(), qcolor(color)));
    painter().drawImage(qrect(item.rect), *found);
  }

  void drawImage(const DisplayItem& item) {
    if (item.bitmap) {
      drawPixels(*item.bitmap, item.rect);
      return;
    }
    const QString name = QString::fromStdString(item.name);
    if (caches_.missingImages.contains(name)) return;  // tried once, not again every frame
    const auto picture = caches_.images.image(item.name, [&]() -> std::optional<ui_core::DecodedImage> {
      QFile file(name);  // a path or a Qt resource
      std::optional<ui_core::DecodedImage> decoded;
      if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        decoded = ui_core::decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
      }
      if (!decoded) {
        caches_.missingImages.insert(name);
        qWarning("image %s could not be loaded (a PNG or JPEG within the pixel cap)", qPrintable(name));
      }
      return decoded;
    });
    if (picture) drawPixels(*picture, item.rect);  // the cache (or this frame) keeps them alive meanwhile
  }

  // Decoded pixels drawn in place, without a copy.
  void drawPixels(const ui_core::ImageBitmap& picture, const Rect& rect) {
    if (picture.width == 0 || picture.height == 0 || picture.rgba.size() < picture.width * picture.height * 4) return;
    const QImage image(picture.rgba.data(), int(picture.width), int(picture.height), qsizetype(picture.width * 4),
                       QImage::Format_RGBA8888);
    painter().drawImage(qrect(rect), image);
  }

  // What lies under the material, blurred, within its shape, under the material's tint.
  void drawMaterial(const DisplayItem& item) {
    const MaterialLook look = materialLook(item.material, item.materialScheme.value_or(scheme_));
    const int grow = int(std::ceil(look.radius * 2 * scale_));
    Surface& surface = top();
    const QRect under = world_.mapRect(qrect(item.rect))
                            .toAlignedRect()
                            .adjusted(-grow, -grow, grow, grow)
                            .translated(-surface.origin)
                            .intersected(surface.image->rect());
    if (under.isEmpty()) return;
    const QImage backdrop = blurredHalf(surface.image->copy(under), look.radius * scale_, true);
    QPainter& p = painter();
    const QPainterPath path = shapePath(item.shape, item.rect);
    p.save();
    p.setClipPath(path, Qt::IntersectClip);
    p.resetTransform();
    p.drawImage(under.topLeft(), backdrop);
    p.restore();
    p.fillPath(path, look.tint);
  }

  void drawShadow(const DisplayItem& item) {
    const double grow = item.shadow.radius * 2;
    const quint64 key = item.cacheKey ^ (quint64(std::llround(scale_ * 64)) << 52);
    auto found = caches_.shadows.find(key);
    if (found == caches_.shadows.end()) {
      const QSize size = QSizeF((item.rect.width + 2 * grow) * scale_, (item.rect.height + 2 * grow) * scale_).toSize();
      QImage picture(size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::transparent);
      {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale_, scale_);
        p.fillPath(shapePath(item.shape, {grow, grow, item.rect.width, item.rect.height}), qcolor(item.shadow.color));
      }
      found = caches_.shadows.insert(key, blurredHalf(picture, item.shadow.radius * scale_, false));
    }
    const Rect at{item.rect.x + item.shadow.x - grow, item.rect.y + item.shadow.y - grow, item.rect.width + 2 * grow,
                  item.rect.height + 2 * grow};
    painter().drawImage(qrect(at), *found);
  }

  DisplayListPainter::Caches& caches_;
  double scale_;
  ui_core::ColorScheme scheme_;
  QTransform world_;
  std::vector<std::unique_ptr<Surface>> surfaces_;
  std::vector<Open> opens_;
};

}  // namespace

void boxBlur(QImage& image, int radius, bool clampEdges) {
  if (radius <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width(), h = image.height();
  std::vector<QRgb> line(std::size_t(std::max(w, h)));
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  const std::ptrdiff_t stride = image.bytesPerLine() / 4;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      QRgb* row = pixels + y * stride;
      std::copy(row, row + w, line.begin());
      blurLine(line.data(), row, 1, w, radius, clampEdges);
    }
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) line[std::size_t(y)] = pixels[y * stride + x];
      blurLine(line.data(), pixels + x, stride, h, radius, clampEdges);
    }
  }
}

DisplayListPainter::DisplayListPainter() : caches_(std::make_unique<Caches>()) {}
DisplayListPainter::~DisplayListPainter() = default;

void DisplayListPainter::setFieldDrawer(FieldDrawer drawer) { caches_->fieldDrawer = std::move(drawer); }

QRegion DisplayListPainter::paint(QImage& target, const ui_core::DisplayList& list, const std::vector<Rect>& damage, double scale,
                               ui_core::ColorScheme scheme) {
  const QRegion region = repaintRegion(target.rect(), list, damage, scale, scheme);
  paintRegion(target, list, region, scale, scheme);
  return region;
}

QRegion DisplayListPainter::repaintRegion(const QRect& bounds, const ui_core::DisplayList& list, const std::vector<Rect>& damage,
                                          double scale, ui_core::ColorScheme scheme) const {
  QRegion region;
  auto deviceRect = [&](const Rect& r) {
    return QRectF(r.x * scale, r.y * scale, r.width * scale, r.height * scale).toAlignedRect().intersected(bounds);
  };
  if (damage.empty())
    region = QRegion(bounds);
  else
    for (const Rect& r : damage) region += deviceRect(r);
  // A material blurs what lies under it and around it: where any of that is repainted, the material
  // and all it reads are repainted whole, so its backdrop is this frame's (not the last frame's pixels, which
  // hold the material itself and whatever lies above it). The grown region may reach more of them.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& item : list.items) {
      if (item.kind != Kind::material) continue;
      const QRect itemBounds = deviceRect(item.bounds);
      const int reach = int(std::ceil(materialLook(item.material, scheme).radius * 2 * scale));
      const QRect read = itemBounds.adjusted(-reach, -reach, reach, reach).intersected(bounds);
      // A change near the material shows through its blur too.
      if (region.intersects(read) && region.intersected(read) != QRegion(read)) {
        region += read;
        grew = true;
      }
    }
  }
  return region;
}

void DisplayListPainter::paintRegion(QImage& target, const ui_core::DisplayList& list, const QRegion& region, double scale,
                                     ui_core::ColorScheme scheme) {
  if (region.isEmpty()) return;
  ++caches_->frames;
  Frame frame(*caches_, target, region, scale, scheme);
  frame.run(list.items);
}

}  // namespace kivo::ui_qt

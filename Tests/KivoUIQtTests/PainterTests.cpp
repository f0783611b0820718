// The display list painted with QPainter: shapes and paints, layers, shadows, materials, symbols,
// and repaints of the damaged region only.

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include <functional>

#include "KivoUIQt/Symbols.hpp"
#include "QtTestSupport.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;
using testing::pixel;
using testing::Rendered;

const Color red{1, 0, 0, 1};
const Color blue{0, 0, 1, 1};

struct Probe {
  int x, y;
  QColor expected;
};

void expectPixels(const QImage& image, const std::vector<Probe>& probes, int tolerance = 8) {
  for (const auto& probe : probes) {
    const QColor got = pixel(image, probe.x, probe.y);
    const int diff = std::max({std::abs(got.red() - probe.expected.red()), std::abs(got.green() - probe.expected.green()),
                               std::abs(got.blue() - probe.expected.blue()), std::abs(got.alpha() - probe.expected.alpha())});
    EXPECT_LE(diff, tolerance) << "at " << probe.x << "," << probe.y << " got " << got.name(QColor::HexArgb).toStdString()
                               << " want " << probe.expected.name(QColor::HexArgb).toStdString();
  }
}

const QColor none(0, 0, 0, 0);
const QColor qred(255, 0, 0);
const QColor qblue(0, 0, 255);

TEST(DisplayListPainter, ShapesPaintsAndLayers) {
  struct Case {
    const char* name;
    AnyView view;
    std::vector<Probe> probes;
  };
  const auto square = [](Color color) { return Rectangle(color).frame(60.0, 60.0); };
  const Case cases[] = {
      {"continuous corners leave the corner empty", RoundedRectangle(20, red).frame(100.0, 60.0),
       {{1, 1, none}, {50, 1, qred}, {1, 30, qred}, {50, 30, qred}, {98, 58, none}}},
      {"a circle takes the centred square", Circle(red).frame(100.0, 60.0), {{50, 30, qred}, {15, 30, none}, {25, 30, qred}}},
      {"a horizontal gradient runs from its first colour to its last",
       Rectangle(LinearGradient{{blackColor, whiteColor}, UnitPoint::leading(), UnitPoint::trailing()}).frame(100.0, 60.0),
       {{0, 30, QColor(1, 1, 1)}, {99, 30, QColor(254, 254, 254)}, {50, 30, QColor(128, 128, 128)}}},
      {"a stroke border lies inside the frame", StrokeBorder(ShapeOutline::rectangle(), blue, {.lineWidth = 4}).frame(100.0, 60.0),
       {{1, 30, qblue}, {3, 30, qblue}, {5, 30, none}, {50, 30, none}}},
      {"a dashed stroke draws and skips its lengths in turn from the start of the outline",
       StrokeBorder(ShapeOutline::rectangle(), blue, {.lineWidth = 2, .dash = {10, 8}}).frame(100.0, 60.0),
       {{5, 1, qblue}, {14, 1, none}, {22, 1, qblue}, {50, 30, none}}},
      {"an opacity layer blends its overlapping content once",
       ZStack({square(red), square(red).offset(30, 0)}, Alignment::topLeading()).opacity(0.5).frame(100.0, 60.0, Alignment::topLeading()),
       {{45, 30, QColor(255, 0, 0, 128)}, {10, 30, QColor(255, 0, 0, 128)}}},
      {"a mask keeps its shape of the content", Rectangle(red).mask(Circle(blackColor)).frame(60.0, 60.0),
       {{30, 30, qred}, {2, 2, none}}},
      {"destination-out cuts through the group only",
       ZStack({Rectangle(red), Circle(blackColor).frame(20.0, 20.0).blendMode(BlendMode::destinationOut)}).compositingGroup().frame(60.0, 60.0),
       {{30, 30, none}, {5, 5, qred}}},
      {"a clip cuts the content to its shape", Rectangle(red).frame(100.0, 100.0).frame(60.0, 60.0).clipShape(ShapeOutline::circle()),
       {{30, 30, qred}, {3, 3, none}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rendered rendered(c.view.frame(100.0, 60.0, Alignment::topLeading()), {100, 60});
    expectPixels(rendered.image(), c.probes, 10);
  }
}

// Paths: a long opaque polyline is drawn as separate lines, which must look like the path
// stroked whole; a translucent one is stroked whole (overlapping lines would darken it); dashes
// leave their gaps.
TEST(DisplayListPainter, PathsLongLinesAndDashes) {
  Path zigzag;
  for (int i = 0; i < 60; ++i) {
    const QPointF at(5 + i * 3.2, i % 2 ? 15.0 : 45.0 + (i % 5));
    if (i == 0) zigzag.move({at.x(), at.y()});
    else zigzag.line({at.x(), at.y()});
  }
  auto stroked = [&](Color color) {
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    for (const auto& e : zigzag.elements())
      e.kind == Path::Element::Kind::move ? path.moveTo(e.point.x, e.point.y) : path.lineTo(e.point.x, e.point.y);
    // The core's stroke style: butt ends, miter joins that turn to bevels past the limit of 10.
    QPen pen(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.opacity)), 2.2, Qt::SolidLine,
             Qt::FlatCap, Qt::SvgMiterJoin);
    pen.setMiterLimit(10);
    p.strokePath(path, pen);
    return image;
  };
  auto differing = [](const QImage& a, const QImage& b) {
    long count = 0, inked = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        if (qAlpha(b.pixel(x, y)) > 0) ++inked;
        if (std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 64) ++count;
      }
    return std::pair{count, inked};
  };
  for (const Color color : {red, Color{1, 0, 0, 0.5}}) {
    SCOPED_TRACE(color.opacity);
    Rendered rendered(PathShape(zigzag, std::nullopt, color, StrokeStyle{2.2}).frame(200.0, 60.0), {200, 60});
    const auto [count, inked] = differing(rendered.image(), stroked(color));
    EXPECT_GT(inked, 1000);
    // Antialiased edges where a line meets its join may differ a little.
    EXPECT_LT(double(count), (color.opacity < 1 ? 0.0 : 0.01) * double(inked) + 0.5) << count << " of " << inked;
  }
  Path dashed;
  dashed.move({0, 10});
  dashed.line({60, 10});
  Rendered rendered(PathShape(dashed, std::nullopt, red, StrokeStyle{.lineWidth = 2, .dash = {3, 3}}).frame(60.0, 20.0), {60, 20});
  expectPixels(rendered.image(), {{1, 10, qred}, {4, 10, none}, {7, 10, qred}, {10, 10, none}}, 40);
}

TEST(DisplayListPainter, ShadowsAndBlursSpreadBeyondTheirShape) {
  const ShadowStyle shadow{{0, 0, 0, 0.5}, 6, 0, 6};
  Rendered rendered(RoundedRectangle(8, whiteColor).shadow(shadow).frame(40.0, 40.0).frame(120.0, 120.0), {120, 120});
  const QImage image = rendered.image();
  expectPixels(image, {{60, 60, QColor(255, 255, 255)}, {5, 5, none}});
  // Under the card the shadow fades out: dark just below the edge, lighter further away, gone past its reach.
  const int near = pixel(image, 60, 83).alpha(), far = pixel(image, 60, 90).alpha();
  EXPECT_GT(near, 40);
  EXPECT_GT(near, far);
  EXPECT_EQ(pixel(image, 60, 80 + 6 + 13).alpha(), 0);
  // Above the card the offset shadow barely shows.
  EXPECT_LT(pixel(image, 60, 38).alpha(), near / 2);

  Rendered blurred(Rectangle(blackColor).frame(40.0, 40.0).blur(6).frame(120.0, 120.0), {120, 120});
  const QImage soft = blurred.image();
  EXPECT_GT(pixel(soft, 60, 60).alpha(), 240);
  EXPECT_GT(pixel(soft, 60, 84).alpha(), 0);
  EXPECT_LT(pixel(soft, 60, 41).alpha(), 250);
  EXPECT_EQ(pixel(soft, 60, 94).alpha(), 0);
}

// A wide blur is worked out at a lower resolution and kept for the frames after it: each frame of
// one painter must equal a fresh painter's picture of the same scene, whatever it kept.
TEST(DisplayListPainter, AKeptBlurredLayerServesOnlyTheSameContentInTheSamePlace) {
  struct Scene {
    Color color;
    double x;
    double radius;
    bool operator==(const Scene&) const = default;
    AnyView body() const {
      return ZStack({Circle(color).frame(80.0, 80.0).blur(radius).offset(x, 0), Text("Kept 保持").offset(0, 60)});
    }
  };
  Rendered kept(Scene{red, 0, 40}, {360, 280});
  const QImage first = kept.image();
  // Wide: the middle keeps most of its colour, the blur reaches well past the circle's edge and
  // fades out within twice its radius.
  EXPECT_GT(pixel(first, 180, 140).alpha(), 100);
  EXPECT_GT(pixel(first, 180 - 40 - 40, 140).alpha(), 0);
  EXPECT_EQ(pixel(first, 180 - 40 - 2 * 40 - 8, 140).alpha(), 0);
  for (const Scene next : {Scene{red, 0, 40}, Scene{blue, 0, 40}, Scene{blue, 30, 40}, Scene{blue, 30, 8}, Scene{red, 0, 40}}) {
    kept.graph.setRoot(next);
    kept.graph.update();
    kept.graph.layout(kept.size);
    Rendered fresh(next, kept.size);
    EXPECT_TRUE(kept.image() == fresh.image()) << "colour " << next.color.red << ", at " << next.x << ", radius " << next.radius;
  }
  // Scaled down, the wide blur stays close to one worked out at full resolution.
  QImage full(360, 280, QImage::Format_ARGB32_Premultiplied);
  full.fill(Qt::transparent);
  {
    QPainter p(&full);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(140, 100, 80, 80));
  }
  boxBlur(full, int(std::lround(40 * 2.0 / 3)));
  int worst = 0;
  for (int y = 0; y < 180; y += 4)  // above the text
    for (int x = 0; x < 360; x += 4) worst = std::max(worst, std::abs(qAlpha(first.pixel(x, y)) - qAlpha(full.pixel(x, y))));
  EXPECT_LE(worst, 12);
}

// Black and white stripes two pixels wide.
AnyView stripes() {
  std::vector<AnyView> bars;
  for (int i = 0; i < 60; ++i) bars.push_back(Rectangle(i % 2 ? whiteColor : blackColor).frame(2.0, 60.0));
  return HStack(std::move(bars), {.spacing = 0});
}

TEST(DisplayListPainter, AMaterialBlursWhatLiesUnderIt) {
  Rendered rendered(stripes().overlay(Material(BlurMaterial::thin).frame(60.0, 60.0), Alignment::trailing()), {120, 60});
  const QImage image = rendered.image();
  auto contrast = [&](int x0) {
    int lo = 255, hi = 0;
    for (int x = x0; x < x0 + 8; ++x) {
      lo = std::min(lo, pixel(image, x, 30).red());
      hi = std::max(hi, pixel(image, x, 30).red());
    }
    return hi - lo;
  };
  EXPECT_GT(contrast(20), 250);  // the bare stripes
  EXPECT_LT(contrast(90), 12);   // under the material
  EXPECT_GT(pixel(image, 90, 30).red(), 150);  // the light tint over a mid-grey blur
  // A material that names its scheme takes that tint, whatever the scheme the frame is painted in.
  Rendered darkGlass(stripes().overlay(Material(BlurMaterial::thin, ShapeOutline::rectangle(), ColorScheme::dark).frame(60.0, 60.0),
                                       Alignment::trailing()),
                     {120, 60});
  EXPECT_LT(pixel(darkGlass.image(), 90, 30).red(), 100);
}

// A group at full opacity is drawn without a layer of its own where that changes no pixel: each
// content comes out exactly as inside a compositing group, which always has one.
TEST(DisplayListPainter, AGroupAtFullOpacityLooksAsInALayerOfItsOwn) {
  struct Case {
    const char* name;
    std::function<AnyView()> content;
  };
  const Color translucent{0.2, 0.6, 1, 0.5};
  const Case cases[] = {
      {"a radial gradient",
       [] { return Rectangle(RadialGradient{{red.withOpacity(0.3), red.withOpacity(0.02), clearColor}, UnitPoint::center(), 0, 60}); }},
      {"a symbol moved and clipped",
       [] { return Symbol("gear").foregroundColor(blue).frame(40.0, 40.0).offset(7.5, 3.25).clipShape(ShapeOutline::circle()); }},
      {"translucent shapes that overlap",
       [&] {
         return ZStack({Circle(translucent).frame(50.0, 50.0).offset(-15, 0), Circle(translucent).frame(50.0, 50.0).offset(15, 0)});
       }},
      {"text", [] { return AnyView(Text("Kivo 保持").foregroundColor(whiteColor)); }},
      {"a blend that cuts through the group",
       [] { return ZStack({Rectangle(red), Circle(blackColor).frame(20.0, 20.0).blendMode(BlendMode::destinationOut)}); }},
      {"a material, which blurs only what the group holds", [] { return AnyView(Material(BlurMaterial::thin).frame(60.0, 60.0)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto over = [&](AnyView group) { return ZStack({stripes(), std::move(group)}).frame(120.0, 60.0); };
    Rendered opaque(over(c.content().opacity(1)), {120, 60});
    Rendered layered(over(c.content().compositingGroup()), {120, 60});
    EXPECT_TRUE(opaque.image() == layered.image());
  }
}

// A layer whose fills are all clear is left out of the frame; a layer with one stop or one fill
// that is not clear is drawn.
TEST(DisplayListPainter, ALayerOfClearFillsChangesNothingAndOneWithAnythingToShowIsDrawn) {
  struct Case {
    const char* name;
    std::function<AnyView()> layer;
    bool shows;
  };
  const RadialGradient clearGlow{{red.withOpacity(0), blue.withOpacity(0), clearColor}, UnitPoint::center(), 0, 30};
  const RadialGradient faintGlow{{red.withOpacity(0), blue.withOpacity(0.05), clearColor}, UnitPoint::center(), 0, 30};
  const Case cases[] = {
      {"a clear gradient blurred wide", [&] { return Circle(clearGlow).frame(60.0, 60.0).blur(40); }, false},
      {"a clear colour blurred narrow under an opacity",
       [] { return Rectangle(clearColor).frame(40.0, 40.0).blur(3).opacity(0.5); }, false},
      {"clear shapes clipped in a group",
       [&] {
         return ZStack({Circle(clearGlow).frame(50.0, 50.0), Rectangle(clearColor).frame(20.0, 20.0)})
             .clipShape(ShapeOutline::circle())
             .compositingGroup();
       },
       false},
      {"a gradient with one faint stop blurred wide", [&] { return Circle(faintGlow).frame(60.0, 60.0).blur(40); }, true},
      {"a clear shape beside one that shows", [&] {
         return ZStack({Circle(clearGlow).frame(50.0, 50.0), Rectangle(red).frame(4.0, 4.0)}).blur(3);
       }, true},
  };
  Rendered bare(ZStack({stripes()}).frame(120.0, 60.0), {120, 60});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rendered rendered(ZStack({stripes(), c.layer()}).frame(120.0, 60.0), {120, 60});
    EXPECT_EQ(rendered.image() != bare.image(), c.shows);
  }
}

// A wide blur is composed only where what is drawn over it later leaves it to show: the frame must
// equal one where the same cover is drawn in a layer of its own, which the painter does not count
// as covering, at each scale and again from the kept blurred layer. The covers stand in the list's
// top level (an offset would put them inside a transform).
TEST(DisplayListPainter, AWideBlurUnderAnOpaqueCoverLooksAsIfComposedWhole) {
  struct Case {
    const char* name;
    std::function<AnyView()> cover;
    bool materialBetween = false;  // a material drawn after the blur and before the cover
  };
  const Case cases[] = {
      {"an opaque rectangle over most of it", [] { return Rectangle(blue).frame(100.0, 40.0); }},
      {"edges between pixels", [] { return Rectangle(blue).frame(99.5, 40.25); }},
      {"a rounded rectangle", [] { return RoundedRectangle(8, blue).frame(100.0, 40.0); }},
      {"a material before the rectangle, reading the blur around it", [] { return Rectangle(blue).frame(60.0, 30.0); },
       true},
  };
  auto scene = [](AnyView cover, bool materialBetween) {
    std::vector<AnyView> layers{stripes(), Circle(Color{0, 0.6, 0.3, 0.8}).frame(50.0, 50.0).blur(40)};
    if (materialBetween) layers.push_back(Material(BlurMaterial::thin).frame(40.0, 40.0).offset(-30, 0));
    layers.push_back(std::move(cover));
    return ZStack(std::move(layers)).frame(120.0, 60.0);
  };
  for (const auto& c : cases)
    for (const double scale : {1.0, 1.5}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
      Rendered covered(scene(c.cover(), c.materialBetween), {120, 60});
      Rendered reference(scene(c.cover().compositingGroup(), c.materialBetween), {120, 60});
      const QImage expected = reference.image(scale);
      EXPECT_TRUE(covered.image(scale) == expected);
      EXPECT_TRUE(covered.image(scale) == expected) << "from the kept layer";
    }
}

TEST(DisplayListPainter, RepaintingTheDamageMatchesAWholeFrame) {
  struct Scene {
    Color moving;
    double x;
    bool operator==(const Scene&) const = default;
    AnyView body() const {
      // The wide blur is worked out once at a lower resolution and kept, then scaled into each damage.
      return ZStack({stripes(), Circle(Color{0, 0.6, 0.3, 0.8}).frame(50.0, 50.0).blur(40),
                     Rectangle(moving).frame(20.0, 20.0).offset(x, 0),
                     Material(BlurMaterial::regular, ShapeOutline::roundedRectangle(10)).frame(50.0, 40.0).offset(30, 0),
                     Text("Damage 修复").shadow({{0, 0, 0, 0.4}, 3, 0, 2}).offset(-30, 20)});
    }
  };
  Rendered rendered(Scene{red, -40}, {120, 60});
  DamageTracker damage;
  QImage frame(120, 60, QImage::Format_ARGB32_Premultiplied);
  rendered.painter.paint(frame, rendered.graph.displayList(), damage.update(rendered.graph.displayList()));
  for (const Scene next : {Scene{blue, -25}, Scene{blue, 25}, Scene{red, 45}}) {
    rendered.graph.setRoot(next);
    rendered.graph.update();
    rendered.graph.layout(rendered.size);
    const auto list = rendered.graph.displayList();
    const auto damaged = damage.update(list);
    ASSERT_FALSE(damaged.empty());
    rendered.painter.paint(frame, list, damaged);
    const QImage whole = rendered.image();
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) {
        const QRgb a = frame.pixel(x, y), b = whole.pixel(x, y);
        const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                   std::abs(qAlpha(a) - qAlpha(b))});
        if (diff > worst) std::tie(worst, worstX, worstY) = std::tuple(diff, x, y);
      }
    EXPECT_EQ(worst, 0) << "moving to " << next.x << ": at " << worstX << "," << worstY;
  }
}

TEST(DisplayListPainter, PicturesAreDecodedWithinThePixelCap) {
  const std::string fixtures = std::string(KIVO_TEST_SOURCE_DIR) + "/KivoUIContentTests/Fixtures/";
  struct Case {
    const char* file;
    QColor expected;  // at the centre
  };
  // The small pictures are red (PNG) and blue (JPEG); a header of 10^10 pixels is refused, not drawn.
  for (const Case& c : {Case{"small.png", qred}, Case{"small.jpg", qblue}, Case{"huge-header.png", none}, Case{"missing.png", none}}) {
    SCOPED_TRACE(c.file);
    Rendered rendered(Image(fixtures + c.file, {8, 6}, true).frame(40.0, 30.0), {40, 30});
    expectPixels(rendered.image(), {{20, 15, c.expected}}, 12);
  }
}

TEST(DisplayListPainter, SymbolsDrawTheirIconOrAPlaceholder) {
  EXPECT_TRUE(symbolIconPath("gear").has_value());
  EXPECT_FALSE(symbolIconPath("no.such.symbol").has_value());
  for (const char* name : {"gear", "no.such.symbol"}) {
    SCOPED_TRACE(name);
    Rendered rendered(Symbol(name).foregroundColor(blue).font(Font::system(32, FontWeight::regular)).frame(48.0, 48.0), {48, 48});
    const QImage image = rendered.image();
    int inked = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const QColor c = pixel(image, x, y);
        if (c.alpha() > 128) {
          ++inked;
          EXPECT_GT(c.blue(), 200);
          EXPECT_LT(c.red(), 30);
        }
      }
    EXPECT_GT(inked, 40);
  }
}

TEST(BoxBlur, KeepsCoverageAndTreatsEdgesAsAsked) {
  testing::ensureApplication();
  QImage dot(21, 21, QImage::Format_ARGB32_Premultiplied);
  dot.fill(Qt::transparent);
  dot.setPixel(10, 10, qRgba(255, 255, 255, 255));
  QImage spread = dot;
  boxBlur(spread, 2);
  long total = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) total += qAlpha(spread.pixel(x, y));
  EXPECT_NEAR(total, 255, 40);  // rounding per pass, but no light made or lost
  EXPECT_EQ(qAlpha(spread.pixel(4, 10)), qAlpha(spread.pixel(16, 10)));
  EXPECT_GT(qAlpha(spread.pixel(10, 10)), qAlpha(spread.pixel(13, 10)));
  EXPECT_EQ(qAlpha(spread.pixel(3, 10)), 0);  // three passes of two reach six pixels

  QImage full(32, 32, QImage::Format_ARGB32_Premultiplied);
  full.fill(QColor(0, 0, 0));
  QImage clamped = full, open = full;
  boxBlur(clamped, 3, true);
  boxBlur(open, 3, false);
  EXPECT_EQ(qAlpha(clamped.pixel(0, 0)), 255);
  EXPECT_LT(qAlpha(open.pixel(0, 0)), 128);
  EXPECT_EQ(qAlpha(open.pixel(16, 16)), 255);  // beyond the reach of the edges
}

}  // namespace
}  // namespace kivo::ui_qt

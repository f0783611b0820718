// The Qt back end on the gallery scene (900 × 600, software, 1×): a whole first frame, a frame after
// a scroll (only the damage repainted), and the first layout of the 1 000-row list with real text
// shaping; one frame of a window's animation loop over a simple scene; and a caret's blink over a
// wide blurred background. The first frame of a fresh process (fonts cold) is measured with the
// gallery command.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>

#include <memory>

#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIGallery/Gallery.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace {

using namespace kivo;

const ui_core::Size windowSize{900, 600};

QImage frameImage() { return QImage(900, 600, QImage::Format_ARGB32_Premultiplied); }

void FirstFrameOfTheGallery(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  auto measurer = std::make_shared<ui_qt::QtTextMeasurer>();
  QImage image = frameImage();
  for (auto _ : state) {
    ui_core::ViewGraph graph(*ui_qt::galleryScene("gallery", ui_core::ColorScheme::light));
    graph.setTextMeasurer(measurer);
    graph.layout(windowSize);
    ui_qt::DisplayListPainter painter;  // no cached shadows or symbols
    painter.paint(image, graph.displayList());
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(FirstFrameOfTheGallery)->Unit(benchmark::kMillisecond);

void ScrolledFrameOfTheGallery(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  ui_core::ViewGraph graph(*ui_qt::galleryScene("gallery", ui_core::ColorScheme::light));
  graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
  graph.layout(windowSize);
  ui_qt::DisplayListPainter painter;
  ui_core::DamageTracker damage;
  QImage image = frameImage();
  painter.paint(image, graph.displayList(), damage.update(graph.displayList()));
  double direction = 1;
  int steps = 0;
  for (auto _ : state) {
    // Down the list and back, 37 points a frame.
    if (++steps % 400 == 0) direction = -direction;
    graph.scrolled({200, 300}, {0, 37 * direction});
    graph.layout(windowSize);
    const auto list = graph.displayList();
    painter.paint(image, list, damage.update(list));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(ScrolledFrameOfTheGallery)->Unit(benchmark::kMillisecond);

void LayoutOfTheVisibleRows(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  for (auto _ : state) {
    // A measurer of its own, so no measurement is kept from the layout before.
    ui_core::ViewGraph graph(*ui_qt::galleryScene("rows", ui_core::ColorScheme::light));
    graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
    graph.layout({800, 600});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(LayoutOfTheVisibleRows)->Unit(benchmark::kMillisecond);

// Twelve rows of text and a 40-point badge that slides across them and fades, back and forth.
struct SlidingBadge {
  bool moved = false;
  bool operator==(const SlidingBadge&) const = default;
  ui_core::AnyView body() const {
    using namespace ui_core;
    std::vector<AnyView> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(Text("Row " + std::to_string(i) + " of a simple scene").frame(600.0, 30.0, Alignment::leading()));
    return ZStack({Rectangle(whiteColor), VStack(std::move(rows), {.spacing = 0}),
                   Rectangle(Color{0.2, 0.4, 0.9, 1})
                       .frame(40.0, 40.0)
                       .opacity(moved ? 0.3 : 1)
                       .offset(moved ? 500 : 0, moved ? 300 : 0)},
                  Alignment::topLeading())
        .frame(600.0, 400.0, Alignment::topLeading());
  }
};

// What a frame of a window's animation loop costs: the animations advanced by 1/60 s, the graph laid
// out, its display list at the presentation values, the damage repainted into the backing store and
// the window's region flushed through Qt.
void AnimatedFrameOfASimpleScene(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  ui_qt::ViewWindow window(SlidingBadge{false});
  auto clock = std::make_shared<ui_core::ManualAnimationClock>();
  window.graph().setClock(clock);
  window.resize(600, 400);
  window.show();
  window.refresh();
  ui_core::withAnimation(ui_core::Animation::linear(1).repeatForever(true), [&] { window.graph().setRoot(SlidingBadge{true}); });
  window.refresh();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    clock->advance(1.0 / 60);
    window.animationFrame();
    QEvent flush(QEvent::UpdateRequest);  // what Qt's next update request does: flushes the region painted into the backing store
    QCoreApplication::sendEvent(&window, &flush);
    benchmark::DoNotOptimize(window.accessibilityGeneration());
  }
  if (!window.graph().isAnimating()) state.SkipWithError("the scene stopped animating");
}
BENCHMARK(AnimatedFrameOfASimpleScene)->Unit(benchmark::kMillisecond);

// A 1 000 × 760 window over two wide blurred circles (600 and 500 points, blurred by 120, as behind
// the desktop's main window) and a caret-sized bar that changes colour each frame.
struct CaretOverBlurredCircles {
  bool on = false;
  bool operator==(const CaretOverBlurredCircles&) const = default;
  ui_core::AnyView body() const {
    using namespace ui_core;
    return ZStack({Circle(Color{0.3, 0.5, 0.9, 0.5}).frame(600.0, 600.0).blur(120).offset(-150, -200),
                   Circle(Color{0.8, 0.4, 0.6, 0.4}).frame(500.0, 500.0).blur(120).offset(650, 420),
                   Rectangle(on ? blackColor : whiteColor).frame(2.0, 18.0).offset(300, 250)},
                  Alignment::topLeading())
        .frame(1000.0, 760.0, Alignment::topLeading());
  }
};

// A caret's blink over a kept blurred background: the damage (the caret) repainted, the blurred
// layer composed from what the first frame kept.
void CaretFrameOverABlurredBackground(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  ui_core::ViewGraph graph(CaretOverBlurredCircles{false});
  graph.layout({1000, 760});
  ui_qt::DisplayListPainter painter;
  ui_core::DamageTracker damage;
  QImage image(1000, 760, QImage::Format_ARGB32_Premultiplied);
  painter.paint(image, graph.displayList(), damage.update(graph.displayList()));
  bool on = false;
  for (auto _ : state) {
    on = !on;
    graph.setRoot(CaretOverBlurredCircles{on});
    graph.update();
    graph.layout({1000, 760});
    const auto list = graph.displayList();
    painter.paint(image, list, damage.update(list));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(CaretFrameOverABlurredBackground)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

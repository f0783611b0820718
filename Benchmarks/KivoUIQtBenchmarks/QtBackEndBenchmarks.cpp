// The Qt back end on the gallery scene (900 × 600, software, 1×): a whole first frame, a frame after
// a scroll (only the damage repainted), and the first layout of the 1 000-row list with real text
// shaping. The first frame of a fresh process (fonts cold) is measured with the gallery command.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <memory>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/Gallery.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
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
    benchmark::DoNotOptimize(graph.root().frame);
  }
}
BENCHMARK(LayoutOfTheVisibleRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The workbench root window on the agent server's kernel (1200 × 760, software, 1×, the theme
// page shown): a theme switch that re-lays and repaints the whole window, and a whole first frame
// of the root view (graph built, laid out with Qt's text shaping, painted). The first frame of a
// fresh process, kernel boot included, is measured with `kivo-preview --screenshot`.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <memory>
#include <thread>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "WorkbenchPreview/PreviewWorkbench.hpp"

namespace {

using namespace kivo;
using workbench_preview::PreviewWorkbench;

const ui_core::Size windowSize{1200, 760};

QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "workbench-benchmarks";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
  return app;
}

// The workbench, booted once for the process on the manual main actor that the benchmarks run.
std::shared_ptr<PreviewWorkbench> bootedWorkbench(platform::async::ScopedMainActor& main) {
  PreviewWorkbench::useDataRoot(PreviewWorkbench::makeFreshDataRoot());
  std::shared_ptr<PreviewWorkbench> workbench;
  platform::async::spawn([](std::shared_ptr<PreviewWorkbench>& out) -> platform::async::Task<void> {
    out = co_await PreviewWorkbench::boot();
  }(workbench));
  // The boot hops to worker threads: serve the main actor until it is back.
  while (!workbench) {
    main.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  workbench->activate(PreviewWorkbench::themesEntry);
  return workbench;
}

QImage frameImage() { return QImage(int(windowSize.width), int(windowSize.height), QImage::Format_ARGB32_Premultiplied); }

void ThemeSwitchRelaysAndRepaintsTheWindow(benchmark::State& state) {
  application();
  platform::async::ScopedMainActor main;
  const auto workbench = bootedWorkbench(main);
  ui_core::ViewGraph graph(workbench->rootView());
  graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
  graph.layout(windowSize);
  ui_qt::DisplayListPainter painter;
  ui_core::DamageTracker damage;
  QImage image = frameImage();
  painter.paint(image, graph.displayList(), damage.update(graph.displayList()));
  bool nord = false;
  for (auto _ : state) {
    nord = !nord;
    workbench->selectTheme(nord ? "nord" : "kivo-light");
    main.runUntilIdle();
    graph.update();
    graph.layout(windowSize);
    const auto list = graph.displayList();
    painter.paint(image, list, damage.update(list));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(ThemeSwitchRelaysAndRepaintsTheWindow)->Unit(benchmark::kMillisecond);

void FirstFrameOfTheRootWindow(benchmark::State& state) {
  application();
  platform::async::ScopedMainActor main;
  const auto workbench = bootedWorkbench(main);
  QImage image = frameImage();
  for (auto _ : state) {
    // Nothing kept from the frame before: a new graph, measurer and painter.
    ui_core::ViewGraph graph(workbench->rootView());
    graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
    graph.layout(windowSize);
    ui_qt::DisplayListPainter painter;
    painter.paint(image, graph.displayList());
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(FirstFrameOfTheRootWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

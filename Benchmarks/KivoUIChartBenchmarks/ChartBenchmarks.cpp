// The charts through the whole frame path (evaluation, layout, display list and painting with the
// Qt back end, software, 1×): a fitted line chart of 100 000 points downsampled anew at every frame
// while the pointer moves over it, a scrolling line chart of 100 000 points at every step of a
// scroll, the downsampling alone, and the first layout of a heat map of three years with Qt's text
// shaping, apart from the making of its value.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <memory>

#include "KivoUI/Charts/AppActivityHeatmap.hpp"
#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/DisplayListPainter.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace {

using namespace kivo;
using kivo_ui::AppLineChart;
using kivo_ui::AppLineChartPoint;

const ui_core::Size chartSize{900, 240};

std::vector<AppLineChartPoint> longSeries(std::size_t count) {
  std::vector<AppLineChartPoint> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    points.emplace_back(kivo_ui::ChartDate::fromTimeIntervalSince1970(1.6e9 + 60.0 * double(i)),
                        50 + 30 * std::sin(double(i) * 0.001) + 10 * std::sin(double(i) * 0.37) + double(i % 11));
  return points;
}

AppLineChart chartOf(std::vector<AppLineChartPoint> points, std::optional<double> spacing) {
  return AppLineChart(std::move(points), "Load", [](double v) { return std::to_string(v); }, 400, kivo_ui::AppLineChartPointStyle::automatic,
                      spacing, {{"deploy", 50000, kivo_ui::AppLineChartGuideStyle::warning}}, kivo_ui::AppLineChartAxisStyle::index(),
                      true, false, true);
}

struct Frame {
  explicit Frame(ui_core::AnyView view) : graph(std::move(view)) {
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
    graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
    graph.layout(chartSize);
    const auto list = graph.displayList();
    painter.paint(image, list, damage.update(list));
  }
  // One frame: what changed is evaluated, laid out and repainted where it is damaged.
  void next() {
    main.runUntilIdle();
    graph.update();
    graph.layout(chartSize);
    const auto list = graph.displayList();
    painter.paint(image, list, damage.update(list));
    benchmark::DoNotOptimize(image.constBits());
  }
  platform::async::ScopedMainActor main;
  ui_core::ViewGraph graph;
  ui_qt::DisplayListPainter painter;
  ui_core::DamageTracker damage;
  QImage image{900, 240, QImage::Format_ARGB32_Premultiplied};
};

// The pointer moves over the chart, so every frame evaluates it again: the 100 000 points are
// downsampled to 400, placed and drawn.
void DownsampledLineChartFrame(benchmark::State& state) {
  Frame frame(chartOf(longSeries(std::size_t(state.range(0))), std::nullopt));
  double x = 20;
  for (auto _ : state) {
    x = x > 880 ? 20 : x + 13;
    frame.graph.pointerMoved({x, 120});
    frame.next();
  }
}
BENCHMARK(DownsampledLineChartFrame)->Arg(100000)->Unit(benchmark::kMillisecond);


// A scroll of 37 points a frame over the 100 000 points 4 points apart: each frame draws the
// visible range only.
void ScrolledLineChartFrame(benchmark::State& state) {
  Frame frame(chartOf(longSeries(std::size_t(state.range(0))), 4));
  double direction = 1;
  int steps = 0;
  for (auto _ : state) {
    if (++steps % 2000 == 0) direction = -direction;
    frame.graph.scrolled({450, 120}, {37 * direction, 0});
    frame.next();
  }
}
BENCHMARK(ScrolledLineChartFrame)->Arg(100000)->Unit(benchmark::kMillisecond);

void DownsamplingAlone(benchmark::State& state) {
  const auto points = longSeries(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kivo_ui::AppLineChartDownsampling::makeLayout(points, 400));
}
BENCHMARK(DownsamplingAlone)->Arg(100000)->Unit(benchmark::kMillisecond);

// Three years of days (1 096 records, 157 weeks).
struct ThreeYears {
  ThreeYears() {
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
    for (int i = 0; i < 3 * 365 + 1; ++i) days.push_back({Date::fromTimeIntervalSince1970(first + 86400.0 * i + 3600 * 10), i % 5, std::nullopt});
  }
  kivo_ui::AppActivityHeatmap make() const {
    return kivo_ui::AppActivityHeatmap(days, {Date::fromTimeIntervalSince1970(first), Date::fromTimeIntervalSince1970(first + 86400.0 * (3 * 365))},
                                       calendar, 10, 2, 5, std::nullopt, true, true, true, true, ui_core::Text("Less"), ui_core::Text("More"));
  }
  using Date = platform::foundation::Date;
  static constexpr double first = 1640995200;  // 1 January 2022 UTC
  std::vector<kivo_ui::AppActivityHeatmapDay> days;
  kivo_ui::AppCalendar calendar{"en_US", "UTC"};
};

// The value is made: its weeks, month labels and day map worked out through ICU's calendar.
void HeatmapOfThreeYearsMade(benchmark::State& state) {
  const ThreeYears data;
  for (auto _ : state) benchmark::DoNotOptimize(data.make().weeks.size());
}
BENCHMARK(HeatmapOfThreeYearsMade)->Unit(benchmark::kMillisecond);

// The made value's first evaluation (every cell with its description and tooltip) and layout, with
// Qt's text shaping in a fresh measurer.
void HeatmapOfThreeYearsFirstLayout(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const ThreeYears data;
  const ui_core::AnyView heatmap = data.make();
  for (auto _ : state) {
    ui_core::ViewGraph graph(heatmap);
    graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
    graph.layout({900, 200});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(HeatmapOfThreeYearsFirstLayout)->Unit(benchmark::kMillisecond);

// The layout pass alone: the built heat map laid out again at another width (a window resized).
void HeatmapOfThreeYearsRelayout(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const ThreeYears data;
  ui_core::ViewGraph graph(data.make());
  graph.setTextMeasurer(std::make_shared<ui_qt::QtTextMeasurer>());
  graph.layout({900, 200});
  double width = 900;
  for (auto _ : state) {
    width = width == 900 ? 901 : 900;
    graph.layout({width, 200});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(HeatmapOfThreeYearsRelayout)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The library's controls on a settings page: building and laying out 200 toggle rows in ten
// sections (with the core's fixed text metrics and, where the Qt back end is built, with its text
// shaping), and a theme swap that re-colours the page (every row observes the theme, so the swap
// evaluates them all again and lays the page out anew). Where Qt is built, a preview grid of 200
// photos scrolled row by row.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Content/AppImagePreviewGrid.hpp"
#include "KivoUI/Content/AppSectionLabel.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

#if KIVO_CONTROLS_BENCHMARKS_QT
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "KivoUIQt/QtTextMeasurer.hpp"
#endif

namespace {

using namespace kivo::ui_core;
using namespace kivo::kivo_ui;

// One row's switch state, held by the row's host as a settings page's model would.
struct Row {
  int index;
  bool operator==(const Row&) const = default;
  AnyView body(ViewContext& context) const {
    const auto on = context.state(index % 3 == 0);
    return AppToggleRow("Setting " + std::to_string(index), std::string(index % 2 ? "bell" : "gearshape"),
                        std::string("What this setting changes, in a sentence that may wrap onto a second line."), on.binding());
  }
};

AnyView settingsPage(int rows) {
  std::vector<AnyView> sections;
  for (int section = 0; section < rows / 20; ++section) {
    std::vector<AnyView> items{AppSectionLabel("Section " + std::to_string(section))};
    for (int i = 0; i < 20; ++i) items.push_back(Row{section * 20 + i});
    sections.push_back(VStack(std::move(items), {.alignment = HorizontalAlignment::leading, .spacing = 4}));
  }
  return ScrollView(VStack(std::move(sections), {.spacing = 24}).padding(24).frame(FlexibleFrame{.maxWidth = 720}));
}

// Nodes that draw a colour: texts, symbols and filled shapes.
std::size_t allNodes(const Node& node) {
  std::size_t count = 1;
  for (const auto& child : node.children) count += allNodes(*child);
  return count;
}

std::size_t colouredNodes(const Node& node) {
  std::size_t count = node.payloadAs<TextSpec>() || node.payloadAs<SymbolSpec>() ||
                      (node.payloadAs<ShapeSpec>() && node.payloadAs<ShapeSpec>()->fill);
  for (const auto& child : node.children) count += colouredNodes(*child);
  return count;
}

void SettingsPage200_BuildAndLayout(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  KivoUIThemeStore::setCurrent(std::make_shared<KivoDefaultTheme>());
  std::size_t coloured = 0, nodes = 0;
  for (auto _ : state) {
    auto graph = std::make_unique<ViewGraph>(settingsPage(200));
    graph->layout({900, 700});
    benchmark::DoNotOptimize(graph->root().frame());
    // Taking the page down is not part of building it.
    state.PauseTiming();
    coloured = colouredNodes(graph->root());
    nodes = allNodes(graph->root());
    graph.reset();
    state.ResumeTiming();
  }
  state.counters["coloured_nodes"] = double(coloured);
  state.counters["nodes"] = double(nodes);
}
BENCHMARK(SettingsPage200_BuildAndLayout)->Unit(benchmark::kMicrosecond);

#if KIVO_CONTROLS_BENCHMARKS_QT
// The same with Qt's shaping, as a window lays it out: a measurer of its own each time, so nothing
// is kept from the layout before.
void SettingsPage200_BuildAndLayoutWithQtText(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  KivoUIThemeStore::setCurrent(std::make_shared<KivoDefaultTheme>());
  for (auto _ : state) {
    auto graph = std::make_unique<ViewGraph>(settingsPage(200));
    graph->setTextMeasurer(std::make_shared<kivo::ui_qt::QtTextMeasurer>());
    graph->layout({900, 700});
    benchmark::DoNotOptimize(graph->root().frame());
    state.PauseTiming();
    graph.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(SettingsPage200_BuildAndLayoutWithQtText)->Unit(benchmark::kMicrosecond);
#endif

void ThemeSwap_RecolourTheSettingsPage(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  // The default theme in both schemes: every colour of the page differs between them.
  ActiveChromeTheme::setCurrent(std::make_shared<KivoFallbackChromeTheme>());
  ResolvedSystemColorScheme::setCurrent(ColorScheme::light);
  const UIThemePtr light = std::make_shared<KivoDefaultTheme>();
  ResolvedSystemColorScheme::setCurrent(ColorScheme::dark);
  const UIThemePtr dark = std::make_shared<KivoDefaultTheme>();
  KivoUIThemeStore::setCurrent(light);
  ViewGraph graph(settingsPage(200));
  graph.layout({900, 700});
  bool isDark = false;
  for (auto _ : state) {
    isDark = !isDark;
    KivoUIThemeStore::setCurrent(isDark ? dark : light);
    graph.update();
    graph.layout({900, 700});
    benchmark::DoNotOptimize(graph.root().frame());
  }
  state.counters["coloured_nodes"] = double(colouredNodes(graph.root()));
}
BENCHMARK(ThemeSwap_RecolourTheSettingsPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
#if KIVO_CONTROLS_BENCHMARKS_QT
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#if KIVO_CONTROLS_BENCHMARKS_QT
namespace {

// 200 different photos of 1 200 × 800 as JPEG, drawn and encoded once.
const std::vector<ImageBytes>& photos() {
  static const std::vector<ImageBytes> made = [] {
    std::vector<ImageBytes> list;
    for (int i = 0; i < 200; ++i) {
      QImage image(1200, 800, QImage::Format_RGB32);
      QPainter painter(&image);
      QLinearGradient sky(0, 0, 1200, 800);
      sky.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 200));
      sky.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 120));
      painter.fillRect(image.rect(), sky);
      painter.setBrush(QColor(255, 255, 255, 90));
      painter.drawEllipse(QPoint(200 + i * 4, 300), 160, 120);
      painter.end();
      QByteArray encoded;
      QBuffer buffer(&encoded);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPG", 85);
      list.push_back(imageBytes(std::vector<std::uint8_t>(encoded.begin(), encoded.end())));
    }
    return list;
  }();
  return made;
}

// A 900 × 700 window over the grid scrolled one thumbnail row (128 pt) a frame, down and back up:
// the rows coming into view decode through the shared cache, the rows kept keep their pictures.
void ImagePreviewGrid200Photos_ScrollARow(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const auto& list = photos();
  ViewGraph graph(ScrollView(AnyView(AppImagePreviewGrid{list})));
  graph.layout({900, 700});
  double direction = 128;
  for (auto _ : state) {
    if (!graph.scrolled({450, 350}, {0, direction})) direction = -direction;
    graph.update();
    graph.layout({900, 700});
    benchmark::DoNotOptimize(graph.root().frame());
  }
  state.counters["cached"] = double(ImagePreviewCache::shared().count());
}
BENCHMARK(ImagePreviewGrid200Photos_ScrollARow)->Unit(benchmark::kMillisecond);

// The same window evaluated again over the same photos, the grid and its cells each time (the
// appearance switches, and with it the thumbnails' outline): the cells in view keep their pictures
// and nothing is decoded.
void ImagePreviewGrid200Photos_EvaluateAgain(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  const auto& list = photos();
  const auto window = [&](bool dark) {
    return ScrollView(AnyView(AppImagePreviewGrid{list})).colorScheme(dark ? ColorScheme::dark : ColorScheme::light);
  };
  ViewGraph graph(window(false));
  graph.layout({900, 700});
  bool dark = false;
  for (auto _ : state) {
    dark = !dark;
    graph.setRoot(window(dark));
    graph.update();
    graph.layout({900, 700});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(ImagePreviewGrid200Photos_EvaluateAgain)->Unit(benchmark::kMillisecond);

}  // namespace
#endif

// The charts as node trees: what the line chart's canvas, guides, ticks and corner labels hold in
// both modes, its read-out under the pointer, its scrolled range following the scroll view, and
// the accessibility of the bar chart and the heat map.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "KivoUI/Charts/AppActivityHeatmap.hpp"
#include "KivoUI/Charts/AppBarChart.hpp"
#include "ChartTestSupport.hpp"
#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Charts/MiniGraph.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using Kind = Path::Element::Kind;

using test::series;

AppLineChart lineChart(std::vector<double> values, std::optional<double> spacing = std::nullopt,
                       std::vector<AppLineChartGuide> guides = {}) {
  return AppLineChart(series(values), "Daily count", [](double v) { return std::isfinite(v) ? "v" + std::to_string(int(v)) : std::string("gap"); }, std::nullopt,
                      AppLineChartPointStyle::always, spacing, std::move(guides), AppLineChartAxisStyle::date(), true, true, true);
}

// A chart laid out alone in a window.
struct Harness {
  explicit Harness(AnyView root, Size size) : graph(std::move(root)), size(size) {
    graph.setClock(std::make_shared<ManualAnimationClock>());
    graph.layout(size);
  }
  void refresh() {
    main.runUntilIdle();
    graph.update();
    graph.layout(size);
  }
  platform::async::ScopedMainActor main;
  ViewGraph graph;
  Size size;
};

void walk(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  for (const auto& child : node.children) walk(*child, visit);
}

// The drawn paths of the tree, in tree order.
std::vector<const ShapeSpec*> paths(const ViewGraph& graph) {
  std::vector<const ShapeSpec*> out;
  walk(graph.root(), [&](const Node& n) {
    if (const auto* shape = n.payloadAs<ShapeSpec>(); shape && shape->path) out.push_back(shape);
  });
  return out;
}

std::vector<std::string> texts(const ViewGraph& graph) {
  std::vector<std::string> out;
  walk(graph.root(), [&](const Node& n) {
    if (const auto* text = n.payloadAs<TextSpec>()) out.push_back(text->text);
  });
  return out;
}

bool has(const std::vector<std::string>& all, const std::string& text) { return std::find(all.begin(), all.end(), text) != all.end(); }

// Whether a text node shows `text` with a laid-out frame (a read-out built but never laid out
// would draw nothing).
bool shows(const ViewGraph& graph, const std::string& text) {
  bool found = false;
  walk(graph.root(), [&](const Node& n) {
    if (const auto* spec = n.payloadAs<TextSpec>(); spec && spec->text == text && n.frame().width > 0) found = true;
  });
  return found;
}

std::size_t count(const Path& path, Kind kind) {
  return std::size_t(std::count_if(path.elements().begin(), path.elements().end(), [kind](const auto& e) { return e.kind == kind; }));
}

// The stroke of width `width` among the paths (the line is 2.2 wide, the grid 1).
const ShapeSpec* strokeOf(const std::vector<const ShapeSpec*>& all, double width, std::size_t skip = 0) {
  for (const auto* shape : all)
    if (shape->stroke && shape->stroke->style.lineWidth == width && shape->stroke->style.dash.empty() && skip-- == 0) return shape;
  return nullptr;
}

class ChartView : public testing::Test {
 protected:
  void SetUp() override { KivoUIThemeStore::setCurrent(std::make_shared<KivoDefaultTheme>()); }
};

TEST_F(ChartView, TheFittedChartDrawsItsSeriesInOneCanvasWithGuidesTicksAndDates) {
  Harness h(lineChart({1, 3, 2, 4, 0}, std::nullopt, {{"deploy", 1, AppLineChartGuideStyle::warning}, {"end", 9, AppLineChartGuideStyle::primary}}),
            {400, 118});
  const auto all = paths(h.graph);
  const ShapeSpec* grid = strokeOf(all, 1);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(count(*grid->path, Kind::move), 3u);  // top edge, middle, bottom edge
  const ShapeSpec* line = strokeOf(all, 2.2);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->path->elements().size(), 5u);
  // Plot 372 × 80: the first point at the left edge, value 4 on the top edge, 0 on the bottom.
  EXPECT_EQ(line->path->elements()[0].point, (Point{14, 14 + 80 * 0.75}));
  EXPECT_EQ(line->path->elements()[3].point, (Point{14 + 372 * 0.75, 14}));
  EXPECT_EQ(line->path->elements()[4].point, (Point{386, 94}));
  std::size_t areas = 0, markers = 0, guides = 0;
  for (const auto* shape : all) {
    if (shape->fill && std::holds_alternative<LinearGradient>(*shape->fill)) ++areas;
    if (shape->fill && std::holds_alternative<Color>(*shape->fill)) markers += count(*shape->path, Kind::ellipse);
    if (shape->stroke && shape->stroke->style.dash == std::vector<double>{3, 3}) {
      ++guides;
      // After point 1 of 5 (fraction 1.5 / 4), and past the end at the right edge.
      const double x = shape->path->elements()[0].point.x;
      EXPECT_TRUE(x == 14 + 372 * 0.375 || x == 386) << x;
    }
  }
  EXPECT_EQ(areas, 1u);
  EXPECT_EQ(markers, 5u);
  EXPECT_EQ(guides, 2u);
  const auto shown = texts(h.graph);
  for (const char* label : {"3/7", "3/8", "3/9", "3/11"}) EXPECT_TRUE(has(shown, label)) << label;
  // The whole chart is one element with the caller's label.
  EXPECT_NE(h.graph.accessibilityTree().dump().find("\"Daily count\""), std::string::npos) << h.graph.accessibilityTree().dump();
  EXPECT_FALSE(has(shown, "Y: v4"));

  // The pointer over the fourth point shows its read-out; leaving hides it.
  h.graph.pointerMoved({14 + 372 * 0.75 + 10, 60});
  h.refresh();
  EXPECT_TRUE(shows(h.graph, "Y: v4")) << h.graph.dump();
  EXPECT_TRUE(shows(h.graph, "X: Mar 10, 2024, 12:00\u202fAM"));
  h.graph.pointerExited();
  h.refresh();
  EXPECT_FALSE(has(texts(h.graph), "Y: v4"));
}

// The figures a reader compares draw their digits all alike wide: the ticks, the corner dates, the
// read-out's value and the bar chart's total and peak; the other texts keep the font's own figures.
TEST_F(ChartView, TicksDatesAndFiguresHaveEqualWidthDigits) {
  auto fonts = [](const ViewGraph& graph) {
    std::map<std::string, Font> out;
    walk(graph.root(), [&](const Node& n) {
      if (const auto* text = n.payloadAs<TextSpec>()) out[text->text] = text->font;
    });
    return out;
  };
  Harness h(lineChart({1, 3, 2, 4, 0}), {400, 118});
  h.graph.pointerMoved({14 + 372 * 0.75 + 10, 60});
  h.refresh();
  const auto line = fonts(h.graph);
  const std::string readoutDate = "Mar 10, 2024, 12:00 AM";
  for (const char* equal : {"3/7", "3/9", "3/11", "Y: v4"}) {
    ASSERT_TRUE(line.count(equal)) << equal << "\n" << h.graph.dump();
    EXPECT_TRUE(line.at(equal).hasMonospacedDigits) << equal;
  }
  for (const std::string& own : {readoutDate, "X: " + readoutDate}) {
    ASSERT_TRUE(line.count(own)) << own;
    EXPECT_FALSE(line.at(own).hasMonospacedDigits) << own;
  }
  const AppBarChartData data("Sessions", "12", std::string("Peak 5"), {{0, false, "Mon: 0"}, {5, true, "Tue: 5"}}, "summary");
  Harness bars(AnyView(AppBarChart(data)).frame(300.0, 60.0), {300, 60});
  const auto bar = fonts(bars.graph);
  EXPECT_TRUE(bar.at("12").hasMonospacedDigits);
  EXPECT_TRUE(bar.at("Peak 5").hasMonospacedDigits);
  EXPECT_FALSE(bar.at("Sessions").hasMonospacedDigits);
}

// A long area is filled in slabs that meet on whole x positions and together span the series.
TEST_F(ChartView, ALongAreaIsFilledInSlabsThatMeetOnWholePoints) {
  std::vector<double> values;
  for (int i = 0; i < 100; ++i) values.push_back(i % 2 ? 1 : 3);
  Harness h(lineChart(values), {400, 118});
  std::vector<std::pair<double, double>> spans;  // each slab's left and right x
  for (const auto* shape : paths(h.graph))
    if (shape->fill && std::holds_alternative<LinearGradient>(*shape->fill)) {
      const Rect bounds = shape->path->bounds();
      spans.emplace_back(bounds.minX(), bounds.maxX());
      EXPECT_EQ(bounds.maxY(), 94);  // down to the bottom edge of the plot
    }
  ASSERT_GT(spans.size(), 4u);
  EXPECT_EQ(spans.front().first, 14);
  EXPECT_EQ(spans.back().second, 386);
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i].first, spans[i - 1].second);
    EXPECT_EQ(spans[i].first, std::floor(spans[i].first));
  }
}

TEST_F(ChartView, EmptySeriesInBothModesDrawWithoutPointsAndIgnoreThePointer) {
  for (const std::optional<double> spacing : {std::optional<double>(), std::optional<double>(10)}) {
    SCOPED_TRACE(spacing ? "scrolled" : "fitted");
    Harness h(lineChart({}, spacing, {{"g", 0, AppLineChartGuideStyle::secondary}}), {300, 118});
    const auto all = paths(h.graph);
    // The fitted chart draws no grid without points; the scrolled one does. A guide stands in the middle.
    EXPECT_EQ(strokeOf(all, 1) != nullptr, spacing.has_value());
    EXPECT_EQ(strokeOf(all, 2.2), nullptr);
    std::size_t guides = 0;
    for (const auto* shape : all)
      if (shape->stroke && !shape->stroke->style.dash.empty()) {
        ++guides;
        EXPECT_EQ(shape->path->elements()[0].point.x, 150);
      }
    EXPECT_EQ(guides, 1u);
    // The corner labels are empty texts.
    const auto shown = texts(h.graph);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ""), 2);
    h.graph.pointerMoved({150, 60});
    h.refresh();
    EXPECT_EQ(texts(h.graph), shown);
  }
}

TEST_F(ChartView, TheScrolledChartDrawsOnlyTheVisibleRangeAndFollowsTheScroll) {
  std::vector<double> values;
  for (int i = 0; i < 100; ++i) values.push_back(i % 10);
  Harness h(lineChart(values, 10), {300, 118});
  auto linePoints = [&] {
    const ShapeSpec* line = strokeOf(paths(h.graph), 2.2);
    return line ? line->path->elements().size() : 0;
  };
  EXPECT_EQ(linePoints(), 31u);  // 0 ..< 31
  EXPECT_TRUE(has(texts(h.graph), "3/7"));
  EXPECT_TRUE(h.graph.scrolled({150, 60}, {400, 0}));
  h.refresh();
  EXPECT_EQ(linePoints(), 34u);  // 37 ..< 71
  EXPECT_TRUE(has(texts(h.graph), "4/13"));  // the corner shows point 37
  // Less than half a point of scrolling leaves the drawn range as it was.
  h.graph.scrolled({150, 60}, {0.3, 0});
  h.refresh();
  EXPECT_EQ(linePoints(), 34u);
  // The pointer picks the point nearest the content x: the drawn offset 400 (the last 0.3 fell
  // in the dead band) + 101 − 14 = 487 → point 49 (value 9).
  h.graph.pointerMoved({101, 60});
  h.refresh();
  EXPECT_TRUE(shows(h.graph, "Y: v9")) << h.graph.dump();
}

TEST_F(ChartView, AValueThatIsNotANumberIsAGapInTheLine) {
  Harness h(lineChart({1, 2, std::nan(""), 3, 4}), {400, 118});
  const auto all = paths(h.graph);
  const ShapeSpec* line = strokeOf(all, 2.2);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(count(*line->path, Kind::move), 2u);
  EXPECT_EQ(count(*line->path, Kind::line), 2u);
  for (const auto* shape : all)
    for (const auto& e : shape->path->elements()) EXPECT_TRUE(std::isfinite(e.point.x) && std::isfinite(e.point.y));
  // Hovering the gap still shows its read-out.
  h.graph.pointerMoved({200, 60});
  h.refresh();
  EXPECT_TRUE(shows(h.graph, "Y: gap")) << h.graph.dump();
}

// A sparkline fills with the foreground colour around it unless it has a paint of its own.
TEST_F(ChartView, ASparklineTakesTheForegroundColourUnlessGivenAPaint) {
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  Harness h(HStack({AnyView(MiniGraphArea{{1, 3, 2}, 3}).foregroundColor(red), AnyView(MiniGraphLine{{1, 3, 2}, 3, std::nullopt, blue})},
                   {.spacing = 0}),
            {200, 40});
  const auto all = paths(h.graph);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(std::get<Color>(*all[0]->fill), red);
  EXPECT_EQ(std::get<Color>(*all[1]->fill), blue);
}

TEST_F(ChartView, TheBarChartIsOneElementAndTheHeatmapLabelsOnlyVisibleDays) {
  const AppBarChartData data("Sessions", "12", std::string("Peak 5"),
                             {{0, false, "Mon: 0"}, {5, true, "Tue: 5"}, {7, false, "Wed: 7"}}, "12 sessions this week");
  Harness bars(AnyView(AppBarChart(data)).frame(300.0, 60.0), {300, 60});
  const auto barTree = bars.graph.accessibilityTree();
  EXPECT_NE(barTree.dump().find("\"12 sessions this week\""), std::string::npos) << barTree.dump();
  EXPECT_EQ(barTree.dump().find("Sessions"), std::string::npos) << barTree.dump();
  EXPECT_EQ(bars.graph.tooltip({150, 55}), "Tue: 5");

  using Date = platform::foundation::Date;
  const Date jan3 = Date::fromTimeIntervalSince1970(1704240000), jan20 = Date::fromTimeIntervalSince1970(1705708800);
  Harness map(AppActivityHeatmap({{jan3, 2, std::nullopt}}, {jan3, jan20}, AppCalendar("en_US", "UTC"), 10, 2, 5, std::nullopt, true,
                                 true, false, true, Text("Less"), Text("More")),
              {400, 200});
  const std::string tree = map.graph.accessibilityTree().dump();
  std::size_t described = 0;
  for (std::size_t at = tree.find("Activity on"); at != std::string::npos; at = tree.find("Activity on", at + 1)) ++described;
  EXPECT_EQ(described, 18u) << tree;  // 3 to 20 January; the other days of the three weeks are blank
  EXPECT_NE(tree.find("Activity on January 3, 2024: level 2"), std::string::npos);
  EXPECT_EQ(tree.find("January 2, 2024"), std::string::npos);
}

}  // namespace
}  // namespace kivo::kivo_ui

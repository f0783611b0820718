// The charts' pure maths: the scrolled line chart's geometry, downsampling, ticks, the body's
// decisions, the bar chart's layout, the proportion bar's ratio and the sparkline paths, with the
// inputs that are not finite.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KivoUI/Charts/AppBarChart.hpp"
#include "KivoUI/Charts/AppDualSegmentBar.hpp"
#include "ChartTestSupport.hpp"
#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUI/Charts/ChartDateFormat.hpp"
#include "KivoUI/Charts/MiniGraph.hpp"

namespace kivo::kivo_ui {
namespace {

using ui_core::Point;
// NaN compares unequal even to itself, so it is used as an input here and not as an expected
// result.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using test::series;

// Makes points with the values 0, 1, 2 and so on, so a point's value equals its index.
std::vector<AppLineChartPoint> rising(std::size_t count) {
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(double(i));
  return series(values);
}

TEST(LineChartGeometry, SpacingAndContentWidth) {
  struct Case {
    ChartIndex count;
    double viewport, minimum, spacing, width;
  };
  // The insets take 14 on each side. Five points in 300 leave 272 for four gaps, so 68 each. A
  // hundred points at the minimum of 10 need 99 × 10 + 28 = 1018. Three points in 20 would have −8
  // available, which becomes 1, so the minimum applies and the content is 2 × 10 + 28 = 48 wide.
  const Case cases[] = {
      {5, 300, 10, 68, 300},                  // spread over the viewport
      {100, 300, 10, 10, 1018},               // the minimum wins and the content scrolls
      {3, 20, 10, 10, 48},                    // the available width is raised to 1
      {1, 300, 10, 0, 300},                   // one point: no spacing, no scrolling
      {0, 300, 10, 0, 300},
      {5, 300, nan, 68, 300},                 // an unusable minimum is ignored
      {5, 300, inf, 68, 300},
      {5, 300, 0, 68, 300},
      {5, 300, -4, 68, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " points, minimum " << c.minimum);
    const AppLineChartGeometry g(c.count, c.viewport, c.minimum, lineChartInsets);
    EXPECT_DOUBLE_EQ(g.pointSpacing, c.spacing);
    EXPECT_DOUBLE_EQ(g.contentWidth, c.width);
  }
  // One point, and every guide with a non-negative index, stand in the middle of the plot.
  const AppLineChartGeometry one(1, 300, 10, lineChartInsets);
  EXPECT_EQ(one.xPosition(0), 150);
  // The middle is 14 + 272 / 2 = 150. An index beyond the single point still gives the middle,
  // while a negative one gives the left edge of the plot.
  EXPECT_EQ(one.guideX(3), 150);
  EXPECT_EQ(one.guideX(-1), 14);
}

TEST(LineChartGeometry, VisibleRangeNearestPointAndGuides) {
  // Point i stands at 14 + 10 × i in this geometry, so the last one, 99, is at 1004 in content
  // 1018 wide.
  const AppLineChartGeometry g(100, 300, 10, lineChartInsets);
  using Range = std::pair<ChartIndex, ChartIndex>;
  // A range is half open: its second number is one past the last index. At offset 400 the viewport
  // shows x from 400 to 700, which holds points 39 to 68; the range 37 to 71 adds two points on
  // each side, so the line runs on past the edges.
  struct RangeCase {
    double offset;
    Range range;
  };
  // Far offsets (and ones that are not numbers) are clamped before they become indices; one past
  // the content gives the last point, never a range beyond the series.
  for (const RangeCase& c : {RangeCase{0, {0, 31}}, RangeCase{400, {37, 71}}, RangeCase{800, {77, 100}}, RangeCase{2000, {99, 100}}, RangeCase{1e300, {99, 100}},
                             RangeCase{-1e300, {0, 1}}, RangeCase{inf, {99, 100}}, RangeCase{nan, {0, 31}}})
    EXPECT_EQ(g.visibleIndexRange(c.offset), c.range) << c.offset;
  EXPECT_EQ(AppLineChartGeometry(0, 300, 10, lineChartInsets).visibleIndexRange(50), (Range{0, 0}));
  // However far the offset, a single point stays in the range.
  EXPECT_EQ(AppLineChartGeometry(1, 300, 10, lineChartInsets).visibleIndexRange(5000), (Range{0, 1}));

  struct NearestCase {
    double x;
    std::optional<ChartIndex> index;
  };
  // The results match (x − 14) / 10 rounded to an index: 18.9 gives 0.49 and so 0, while 19 gives
  // 0.5 and so 1. A position that rounds outside the series has no nearest point, as 9 (−0.5) and
  // 1010 (99.6) show. Infinite and NaN positions have none either.
  for (const NearestCase& c : {NearestCase{14, 0}, NearestCase{18.9, 0}, NearestCase{19, 1}, NearestCase{13, 0}, NearestCase{9, {}},
                               NearestCase{1005, 99}, NearestCase{1010, {}}, NearestCase{1e300, {}}, NearestCase{-inf, {}},
                               NearestCase{nan, {}}})
    EXPECT_EQ(g.nearestPointIndex(c.x), c.index) << c.x;
  EXPECT_EQ(AppLineChartGeometry(0, 300, 10, lineChartInsets).nearestPointIndex(20), std::nullopt);
  // With one point there is no spacing to measure by, so any position finds it, even one far to
  // the left.
  EXPECT_EQ(AppLineChartGeometry(1, 300, 10, lineChartInsets).nearestPointIndex(-500), 0);

  // A guide stands half a spacing after its point, at 14 + 5 = 19 for index 0. Index 99 would land
  // on 1009 and is held at the plot's right edge, 1004, like any index beyond it.
  EXPECT_EQ(g.guideX(0), 19);
  EXPECT_EQ(g.guideX(-1), 14);
  EXPECT_EQ(g.guideX(99), 1004);
  EXPECT_EQ(g.guideX(120), 1004);
}

// Checks which indices are kept for a given budget of points. A missing budget, one below 2 or one
// that covers the whole series keeps everything; otherwise the first and last points stay and the
// rest of the budget goes to points between them.
TEST(LineChartDownsampling, LayoutsForEachBudget) {
  struct Case {
    const char* what;
    std::vector<double> values;
    std::optional<ChartIndex> budget;
    std::vector<ChartIndex> indices;
  };
  const std::vector<double> zigzag{0, 5, 1, 6, 2, 7, 3, 8, 4, 9};
  const std::vector<double> five{1, 4, 2, 8, 3};
  // In zigzag with budget 6, the inner points split into 1 to 4 and 5 to 8. The first group gives
  // its lowest and highest, 2 and 3, and the second gives 6 and 7. Budget 5 has room for one such
  // pair, 2 and 7, so the result stays one under the budget. The rising and flat series have no
  // inner peaks, and each half gives its first index: 1 and 5, or 1 and 4. Budget 2 keeps the ends
  // only, even if that loses a peak.
  const Case cases[] = {
      {"no budget", five, std::nullopt, {0, 1, 2, 3, 4}},
      {"budget 0", five, 0, {0, 1, 2, 3, 4}},
      {"budget 1", five, 1, {0, 1, 2, 3, 4}},
      {"budget at the count", five, 5, {0, 1, 2, 3, 4}},
      {"rising, 2", {1, 2, 3}, 2, {0, 2}},
      {"peak, 2", {1, 3, 2}, 2, {0, 2}},
      {"rising, 4", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, {0, 1, 5, 9}},
      {"zigzag, 6", zigzag, 6, {0, 2, 3, 6, 7, 9}},
      {"zigzag, 5", zigzag, 5, {0, 2, 7, 9}},
      {"zigzag, 3", zigzag, 3, {0, 2, 9}},
      {"flat, 4", {2, 2, 2, 2, 2, 2, 2, 2}, 4, {0, 1, 4, 7}},
      // A value that is not a number is never an extremum nor a bucket's minimum or maximum.
      {"zigzag with a gap, 5", {0, 5, 1, nan, 2, 7, 3, 8, 4, 9}, 5, {0, 2, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto points = series(c.values);
    const auto layout = AppLineChartDownsampling::makeLayout(points, c.budget);
    EXPECT_EQ(layout.visibleIndices, c.indices);
    EXPECT_EQ(layout.originalCount, ChartIndex(c.values.size()));
    // Downsampled means that points were really dropped, not merely that a budget was given.
    EXPECT_EQ(layout.isDownsampled(), c.indices.size() < c.values.size());
    // Stops here if the lengths differ, because the loop below indexes both lists.
    ASSERT_EQ(layout.visiblePoints.size(), c.indices.size());
    for (std::size_t i = 0; i < c.indices.size(); ++i) EXPECT_EQ(layout.visiblePoints[i], points[std::size_t(c.indices[i])]);
  }
  // A fraction is the original index over count − 1, so kept points stay at their true place:
  // index 5 of 10 is at 5/9. A single point has no range to divide by and goes to the middle, 0.5.
  EXPECT_EQ(AppLineChartDownsampling::xFractions({0, 5, 9}, 10), (std::vector<double>{0, 5.0 / 9, 1}));
  EXPECT_EQ(AppLineChartDownsampling::xFractions({0}, 1), (std::vector<double>{0.5}));
}

// Uses a series far longer than the budget, where listing the indices by hand is impractical, and
// checks the rules that must hold instead.
TEST(LineChartDownsampling, ALongNoisySeriesKeepsItsEndsAndItsBudget) {
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i) values.push_back(std::sin(i * 0.37) * 50 + (i % 7));
  const auto layout = AppLineChartDownsampling::makeLayout(series(values), 400);
  EXPECT_LE(layout.visibleIndices.size(), 400u);
  // The lower limit catches a method that meets the budget by throwing away far too many points.
  EXPECT_GE(layout.visibleIndices.size(), 390u);
  EXPECT_EQ(layout.visibleIndices.front(), 0);
  EXPECT_EQ(layout.visibleIndices.back(), 99999);
  // The indices must come in order, or the line would run backwards.
  EXPECT_TRUE(std::is_sorted(layout.visibleIndices.begin(), layout.visibleIndices.end()));
}

// Ticks go from the lower index to the last one before the upper, four at most here. For 5 to 12
// the last index is 11, so the step is 6 / 3 = 2 and the ticks are 5, 7, 9 and 11. Fewer than four
// points give one tick each.
TEST(LineChartTicks, SpreadOverTheRangeWithTheirLabels) {
  using Ticks = std::vector<ChartIndex>;
  struct Case {
    std::size_t count;
    ChartIndex lower, upper;
    Ticks indices;
  };
  // A lower bound of −5 is raised to 0. A reversed range or an empty series gives no ticks.
  const Case cases[] = {{10, 0, 10, {0, 3, 6, 9}}, {3, 0, 3, {0, 1, 2}}, {1, 0, 1, {0}}, {20, 5, 12, {5, 7, 9, 11}},
                        {20, 12, 10, {}},          {0, 0, 10, {}},       {10, -5, 10, {0, 3, 6, 9}}};
  for (const Case& c : cases) {
    Ticks indices;
    for (const auto& tick : AppLineChartTickLayout::ticks(rising(c.count), c.lower, c.upper, AppLineChartAxisStyle::index()))
      indices.push_back(tick.pointIndex);
    EXPECT_EQ(indices, c.indices) << c.count << " points, " << c.lower << " to " << c.upper;
  }
  // The last argument is the number of ticks wanted; zero gives none.
  EXPECT_TRUE(AppLineChartTickLayout::ticks(rising(5), 0, 5, AppLineChartAxisStyle::index(), 0).empty());

  const auto points = rising(10);
  // The index style counts from one for the reader, so index 0 is labelled #1.
  EXPECT_EQ(AppLineChartTickLayout::tick(0, points, AppLineChartAxisStyle::index()).text, "#1");
  EXPECT_EQ(AppLineChartTickLayout::tick(9, points, AppLineChartAxisStyle::index()).text, "#10");
  EXPECT_EQ(AppLineChartTickLayout::tick(0, points, AppLineChartAxisStyle::date()).text, "3/7");
  // A custom label function receives the index as it is, counted from zero.
  EXPECT_EQ(AppLineChartTickLayout::tick(2, points, AppLineChartAxisStyle::custom([](ChartIndex i) { return "p" + std::to_string(i); })).text,
            "p2");
}

TEST(LineChartPlot, ValueScaleAndPositions) {
  // The scale runs from 0 to the largest finite value, at least 1.
  struct Case {
    std::vector<double> values;
    double top;
  };
  // Small values are not stretched to the full height: 0.5 is still drawn on a scale of 1.
  // Infinity is skipped like NaN, since one such value would flatten all the others.
  for (const Case& c : {Case{{0, 0, 0}, 1}, Case{{5, 5}, 5}, Case{{0.5, 0.25}, 1}, Case{{}, 1}, Case{{3, nan, inf, 2}, 3}})
    EXPECT_EQ(AppLineChartPlot::maxValue(series(c.values)), c.top);
  // Plot 100 high: 0 on the bottom edge (114), the top on the top edge (14), −1 a plot height below.
  EXPECT_EQ(AppLineChartPlot::y(0, 100, 1), 114);
  EXPECT_EQ(AppLineChartPlot::y(5, 100, 5), 14);
  // Values are not clamped to the plot, so a negative one is placed below its bottom edge.
  EXPECT_EQ(AppLineChartPlot::y(-1, 100, 1), 214);
  // The insets need more than the 20 available, so the length is raised to 1 and later divisions
  // have something above zero to work with.
  EXPECT_EQ(AppLineChartPlot::plotLength(20, 14, 14), 1);
  // Three points but only two fractions: the result stops at the shorter list. The second point is
  // at x 14 + 0.5 × 200 = 114 and y 14 + 100 × (1 − 2 / 4) = 64.
  const auto positions = AppLineChartPlot::plottedPositions(series({0, 2, 4}), {0, 0.5}, 14, 14, 200, 100, 4);
  EXPECT_EQ(positions, (std::vector<Point>{{14, 114}, {114, 64}}));

  struct MarkerCase {
    AppLineChartPointStyle style;
    std::vector<double> xs;
    bool draws;
  };
  using S = AppLineChartPointStyle;
  // In automatic style the smallest gap decides: 7 between 10 and 17 is enough for markers, 6.5 is
  // not, although the next gap is wider. A lone point gets a marker, as there is no line to show
  // it. The other two styles ignore the spacing.
  for (const MarkerCase& c : {MarkerCase{S::automatic, {10, 17, 30}, true}, MarkerCase{S::automatic, {10, 16.5, 30}, false},
                              MarkerCase{S::automatic, {10}, true}, MarkerCase{S::always, {10, 11}, true},
                              MarkerCase{S::never, {10, 100}, false}}) {
    std::vector<Point> at;
    for (double x : c.xs) at.push_back({x, 0});
    EXPECT_EQ(AppLineChartPlot::shouldDrawPointMarkers(c.style, at), c.draws) << c.xs.size() << " " << c.xs.back();
  }
}

TEST(LineChartPlot, HoverGuidesTicksAndTheReadout) {
  // Fractions of 3 drawn points over a 200-point plot: exactly midway picks the left one; left and
  // right of the plot pick the first and the last.
  const std::vector<double> fractions{0, 0.5, 1};
  struct HoverCase {
    double x;
    std::optional<ChartIndex> index;
  };
  // The three points are drawn at 14, 114 and 214, so 64 is halfway between the first two and 65
  // is nearer the second. NaN gives no index.
  for (const HoverCase& c : {HoverCase{14, 0}, HoverCase{64, 0}, HoverCase{65, 1}, HoverCase{-40, 0}, HoverCase{500, 2}, HoverCase{nan, {}}})
    EXPECT_EQ(AppLineChartPlot::fittedHoverIndex(fractions, c.x, 200), c.index) << c.x;
  EXPECT_EQ(AppLineChartPlot::fittedHoverIndex({}, 50, 200), std::nullopt);

  // With five points over 200 the spacing is 50. The guide for index 0 is at 14 + 25 = 39; the one
  // for index 4 would be at 239 and is held at the right edge, 214.
  EXPECT_EQ(AppLineChartPlot::fittedGuideX(-1, 5, 200), 14);
  EXPECT_EQ(AppLineChartPlot::fittedGuideX(4, 5, 200), 214);
  EXPECT_EQ(AppLineChartPlot::fittedGuideX(0, 5, 200), 39);
  EXPECT_EQ(AppLineChartPlot::fittedGuideX(3, 0, 200), 114);  // an empty series: the middle
  EXPECT_EQ(AppLineChartPlot::fittedTickX(0, 1, 200), 114);

  struct CardCase {
    double x, width, centre;
  };
  // The centre keeps 78 from either side, so in a width of 400 it stays between 78 and 322. A
  // width of 120 is too narrow for both limits, and the left one wins: 110 still gives 78.
  for (const CardCase& c : {CardCase{10, 400, 78}, CardCase{390, 400, 322}, CardCase{200, 400, 200}, CardCase{10, 120, 78},
                            CardCase{110, 120, 78}})
    EXPECT_EQ(AppLineChartPlot::readoutCenterX(c.x, c.width), c.centre) << c.x << " in " << c.width;

  // A move of 0.4 is ignored and one of 0.6 is accepted, so tiny changes in the reported offset do
  // not cause updates.
  EXPECT_FALSE(AppLineChartPlot::acceptsScrollOffset(100, 100.4));
  EXPECT_TRUE(AppLineChartPlot::acceptsScrollOffset(100, 100.6));
  EXPECT_FALSE(AppLineChartPlot::acceptsScrollOffset(100, nan));
}

TEST(ChartDates, FormatsInTheLocaleAndZone) {
  const auto moment = ChartDate::fromTimeIntervalSince1970(1709651040);  // 5 March 2024, 15:04 UTC
  EXPECT_EQ(ChartDateFormat::monthDay().format(moment), "3/5");
  // The character before PM is a narrow no-break space, as the locale data gives it; an ordinary
  // space would not match.
  EXPECT_EQ(ChartDateFormat::readout().format(moment), "Mar 5, 2024, 3:04\u202fPM");
  EXPECT_EQ(ChartDateFormat::longDate().format(moment), "March 5, 2024");
  // The moment is 15:00 UTC on 6 March, and Tokyo is nine hours ahead, so the day has just changed
  // there. Formatting in UTC would give 3/6.
  EXPECT_EQ(ChartDateFormat::pattern("M/d", "en_US", "Asia/Tokyo").format(ChartDate::fromTimeIntervalSince1970(1709740800 - 3600)),
            "3/7");  // 23:00 UTC on the 6th is the 7th in Tokyo
  // A date that is not a number gives an empty label.
  EXPECT_EQ(ChartDateFormat::monthDay().format(ChartDate::fromTimeIntervalSince1970(nan)), "");
}

// The gap is the width divided by six times the number of bars, and the bars share what the gaps
// leave. Three bars in 300 get gaps of 300 / 18, about 16.7, and a width of about 88.9 each.
TEST(BarChart, BarsFillTheAreaWithAGapBetweenThem) {
  using Bar = AppBarChartData::Bar;
  struct Case {
    std::vector<std::int64_t> values;
    double width;
    double gap, barWidth;
    std::vector<double> heights;
  };
  // Heights scale with the largest value: 5 of 10 in 38 points gives 19. Zero and negative values
  // get the 2-point minimum, so each bar remains visible.
  const Case cases[] = {
      {{0, 5, 10}, 300, 300.0 / 18, (300 - 2 * 300.0 / 18) / 3, {2, 19, 38}},
      {{7}, 300, 50, 300, {38}},                      // one bar spans the area
      {{0, 0}, 100, 100.0 / 12, (100 - 100.0 / 12) / 2, {2, 2}},  // all zeros: 2-point stubs
      {{-4, 2}, 100, 100.0 / 12, (100 - 100.0 / 12) / 2, {2, 38}},
  };
  for (const Case& c : cases) {
    std::vector<Bar> bars;
    for (auto v : c.values) bars.push_back({v, false, ""});
    const auto layout = AppBarChart::layout(bars, c.width, 38);
    // Gap and width come from divisions and are compared with a small tolerance; the heights here
    // come out exact.
    EXPECT_NEAR(layout.gap, c.gap, 1e-9) << c.values.size();
    EXPECT_NEAR(layout.barWidth, c.barWidth, 1e-9) << c.values.size();
    EXPECT_EQ(layout.heights, c.heights);
  }
  // 200 bars in 300 points: gap 1, width 2, a row wider than the area.
  const auto crowded = AppBarChart::layout(std::vector<Bar>(200, Bar{1, false, ""}), 300, 38);
  // By the same sums the gap would be 300 / 1200 = 0.25 and the bar about 0.5 wide. Both are
  // raised to their minimum, and the row becomes 200 × 2 + 199 × 1 = 599 wide.
  EXPECT_EQ(crowded.gap, 1);
  EXPECT_EQ(crowded.barWidth, 2);
}

TEST(DualSegmentBar, TheRatioIsClampedWhenTheBarIsMade) {
  struct Case {
    double given, stored;
  };
  // NaN becomes 0 while positive infinity becomes 1, so the stored ratio lies between 0 and 1 for
  // every input here.
  for (const Case& c : {Case{-0.3, 0}, Case{1.7, 1}, Case{0.25, 0.25}, Case{nan, 0}, Case{-inf, 0}, Case{inf, 1}})
    EXPECT_EQ(AppDualSegmentBar(c.given, blackColor, whiteColor, 200, 8).leadingRatio, c.stored) << c.given;
}

// Collects the points of a path and leaves out the closing element. Moves and lines look the same
// in the result, so a check for a break in the line has to look at the element kinds.
std::vector<Point> pointsOf(const ui_core::Path& path) {
  std::vector<Point> out;
  for (const auto& e : path.elements())
    if (e.kind != ui_core::Path::Element::Kind::close) out.push_back(e.point);
  return out;
}

TEST(Sparkline, LineAndAreaPaths) {
  const ui_core::Size box{100, 20};
  // Values are scaled by the given maximum and y grows downwards: 5 of 10 in a height of 20 gives
  // 10, and the maximum gives 0.
  EXPECT_EQ(pointsOf(MiniGraphLine{{0, 5, 10}, 10}.path(box)), (std::vector<Point>{{0, 20}, {50, 10}, {100, 0}}));
  const auto area = MiniGraphArea{{0, 5, 10}, 10}.path(box);
  // The area starts in the bottom-left corner. The first value is 0 and falls on that corner too,
  // so the point appears twice; the path then drops to the bottom-right before it closes.
  EXPECT_EQ(pointsOf(area), (std::vector<Point>{{0, 20}, {0, 20}, {50, 10}, {100, 0}, {100, 20}}));
  EXPECT_EQ(area.elements().back().kind, ui_core::Path::Element::Kind::close);
  EXPECT_EQ(pointsOf(MiniGraphLine{{4, 4, 4}, 8}.path(box)), (std::vector<Point>{{0, 10}, {50, 10}, {100, 10}}));
  // Fractions are clamped (one that is not a number counts as 0); the area still starts at the
  // bottom-left corner.
  EXPECT_EQ(pointsOf(MiniGraphArea{{0, 10}, 10, std::vector<double>{0.2, 1.5}}.path(box)),
            (std::vector<Point>{{0, 20}, {20, 20}, {100, 0}, {100, 20}}));
  EXPECT_EQ(resolvedXFractions(std::vector<double>{nan, 0.5}, 2), (std::vector<double>{0, 0.5}));
  // One fraction for three points does not fit, so the list is dropped and the points are spread
  // evenly.
  EXPECT_EQ(resolvedXFractions(std::vector<double>{0.5}, 3), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(resolvedXFractions(std::nullopt, 1), (std::vector<double>{0}));
  // A value above the maximum is not clamped: 15 of 10 gives 20 × (1 − 1.5) = −10, above the box.
  EXPECT_EQ(pointsOf(MiniGraphLine{{15}, 10}.path(box)), (std::vector<Point>{{0, -10}}));
  // The maximum divides each value, so without a positive one there is no scale and the path stays
  // empty.
  for (double maximum : {0.0, -1.0, nan}) EXPECT_TRUE((MiniGraphLine{{1, 2}, maximum}.path(box).isEmpty())) << maximum;
  EXPECT_TRUE((MiniGraphArea{{}, 10}.path(box).isEmpty()));
  // A value that is not finite breaks the line into two stretches.
  const auto broken = MiniGraphLine{{0, nan, 10, 5}, 10}.path(box);
  // The first stretch has one point and so only a move; the second has a move and one line, which
  // makes three elements.
  ASSERT_EQ(broken.elements().size(), 3u);
  EXPECT_EQ(broken.elements()[1].kind, ui_core::Path::Element::Kind::move);
}

}  // namespace
}  // namespace kivo::kivo_ui

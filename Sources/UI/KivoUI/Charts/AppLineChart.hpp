#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A line chart of a numeric series over time: a line through the points, optionally the area
// under it, point markers, dashed vertical guides, axis ticks, the first and last dates in the
// bottom corners and a read-out of the point under the pointer. Without a fixed point spacing it
// fits its width, downsampling a long series to `maximumVisiblePoints`; with one it lays every
// point out at least that far apart in a horizontal scroll view and draws only the visible ones.
//
// The value scale runs from 0 to the largest value (at least 1); values are not clamped, so a
// negative value lies below the plot. A value that is not finite is a gap: the line, the area and
// the markers break there.

using ChartDate = platform::foundation::Date;
using ChartIndex = std::int64_t;

struct AppLineChartPoint {
  ChartDate id;  // the date: two points of one instant share an identity (both are drawn)
  ChartDate date;
  double value = 0;

  AppLineChartPoint(ChartDate date, double value) : id(date), date(date), value(value) {}
  bool operator==(const AppLineChartPoint&) const = default;
};

enum class AppLineChartPointStyle { always, automatic, never };
enum class AppLineChartGuideStyle { warning, primary, secondary };

// A dashed vertical line halfway between point `afterPointIndex` and the next (an index into the
// full series); a negative index stands at the plot's left edge, the last index or beyond at its
// right edge.
struct AppLineChartGuide {
  std::string id;
  ChartIndex afterPointIndex = 0;
  AppLineChartGuideStyle style = AppLineChartGuideStyle::secondary;
  bool operator==(const AppLineChartGuide&) const = default;
};

// How tick labels are written.
struct AppLineChartAxisStyle {
  enum class Kind { custom, date, index };
  Kind kind = Kind::date;
  // custom: the label of a point index (safe to call from any thread).
  std::function<std::string(ChartIndex)> label;

  static AppLineChartAxisStyle date() { return {Kind::date, {}}; }
  static AppLineChartAxisStyle index() { return {Kind::index, {}}; }
  static AppLineChartAxisStyle custom(std::function<std::string(ChartIndex)> label) { return {Kind::custom, std::move(label)}; }
};

// The plot's margins inside the chart's frame.
inline constexpr ui_core::EdgeInsets lineChartInsets{14, 14, 24, 14};

// The horizontal layout of the scrolled mode: every point at `pointSpacing` from the next.
struct AppLineChartGeometry {
  ui_core::EdgeInsets inset;
  double viewportWidth = 0;
  double pointSpacing = 0;  // 0 for fewer than 2 points
  double contentWidth = 0;  // the viewport's width for fewer than 2 points
  ChartIndex pointCount = 0;

  // A short series spreads over the viewport; a long one keeps the minimum spacing and becomes
  // wider than it. A minimum that is not a positive finite number is ignored (the spread spacing).
  AppLineChartGeometry(ChartIndex pointCount, double viewportWidth, double minimumPointSpacing, ui_core::EdgeInsets inset);

  double xPosition(ChartIndex index) const;
  // The point within half a spacing of `contentX`; a pointer exactly midway picks the later one.
  std::optional<ChartIndex> nearestPointIndex(double contentX) const;
  double guideX(ChartIndex afterPointIndex) const;
  // The points to draw at `scrollOffset`: those in the viewport plus one beyond each edge, as a
  // half-open range; never empty when there are points.
  std::pair<ChartIndex, ChartIndex> visibleIndexRange(double scrollOffset) const;

  bool operator==(const AppLineChartGeometry&) const = default;
};

struct AppLineChartTick {
  ChartIndex pointIndex = 0;  // into the full series
  std::string text;
  bool operator==(const AppLineChartTick&) const = default;
};

namespace AppLineChartTickLayout {
// At most `maximumCount` ticks spread over the points of [lowerBound, upperBound), the first at
// the lower bound and the last at the point before the upper one.
std::vector<AppLineChartTick> ticks(const std::vector<AppLineChartPoint>& points, ChartIndex lowerBound, ChartIndex upperBound,
                                    const AppLineChartAxisStyle& axisStyle, ChartIndex maximumCount = 4);
AppLineChartTick tick(ChartIndex index, const std::vector<AppLineChartPoint>& points, const AppLineChartAxisStyle& axisStyle);
std::string label(ChartIndex pointIndex, ChartDate date, const AppLineChartAxisStyle& axisStyle);
}  // namespace AppLineChartTickLayout

// The points the fitted mode draws.
struct AppLineChartLayout {
  std::vector<AppLineChartPoint> visiblePoints;
  std::vector<ChartIndex> visibleIndices;  // strictly ascending indices into the full series
  ChartIndex originalCount = 0;

  std::vector<double> xFractions() const;
  bool isDownsampled() const { return ChartIndex(visiblePoints.size()) < originalCount; }
  bool operator==(const AppLineChartLayout&) const = default;
};

namespace AppLineChartDownsampling {
// All points when the budget is absent, below 2 or at least the count; else every extremum plus
// evenly spread points, or the minimum and maximum of each bucket when the extrema alone exceed it.
AppLineChartLayout makeLayout(const std::vector<AppLineChartPoint>& points, std::optional<ChartIndex> maximumVisiblePoints);
// The first and last index and every interior strict local extremum, ascending.
std::vector<ChartIndex> extremumIndices(const std::vector<AppLineChartPoint>& points);
std::vector<ChartIndex> fillIndices(std::vector<ChartIndex> extrema, ChartIndex pointCount, ChartIndex maximumCount);
std::vector<ChartIndex> downsampleLinePoints(const std::vector<AppLineChartPoint>& points, ChartIndex maximumCount);
std::vector<double> xFractions(const std::vector<ChartIndex>& indices, ChartIndex originalCount);
}  // namespace AppLineChartDownsampling

// The decisions of the chart's body, as functions of its sizes.
namespace AppLineChartPlot {
// The plot's width or height inside `offered` less the two insets, at least 1.
double plotLength(double offered, double insetA, double insetB);
// The top of the value scale: the largest finite value, at least 1 (1 for none).
double maxValue(const std::vector<AppLineChartPoint>& points);
double y(double value, double plotHeight, double maxValue);
// Where the fitted mode draws each visible point (the shorter list bounds the result).
std::vector<ui_core::Point> plottedPositions(const std::vector<AppLineChartPoint>& points, const std::vector<double>& xFractions,
                                             double top, double leading, double plotWidth, double plotHeight, double maxValue);
bool shouldDrawPointMarkers(AppLineChartPointStyle style, const std::vector<ui_core::Point>& positions);
// The fitted mode's hovered point: the visible point nearest the pointer's x; none without points.
std::optional<ChartIndex> fittedHoverIndex(const std::vector<double>& xFractions, double x, double plotWidth);
double fittedGuideX(ChartIndex afterPointIndex, ChartIndex originalCount, double plotWidth);
double fittedTickX(ChartIndex pointIndex, ChartIndex originalCount, double plotWidth);
// The read-out card's centre: follows the pointer but stays 78 points from both sides.
double readoutCenterX(double pointX, double clampingWidth);
// Whether a reported scroll offset moves the drawn range (a dead band of 0.5 points).
bool acceptsScrollOffset(double current, double reported);
}  // namespace AppLineChartPlot

struct AppLineChart {
  KivoTheme theme;
  std::vector<AppLineChartPoint> points;
  std::function<std::string(double)> valueLabel;
  std::string accessibilityLabel;
  std::optional<ChartIndex> maximumVisiblePoints;
  AppLineChartPointStyle pointStyle = AppLineChartPointStyle::automatic;
  std::optional<double> fixedPointSpacing;
  std::vector<AppLineChartGuide> guides;
  AppLineChartAxisStyle axisStyle;
  bool showsArea = false;
  bool showsAxisTicks = false;
  bool showsDateLabels = false;

  AppLineChart(std::vector<AppLineChartPoint> points, std::string accessibilityLabel, std::function<std::string(double)> valueLabel,
               std::optional<ChartIndex> maximumVisiblePoints, AppLineChartPointStyle pointStyle,
               std::optional<double> fixedPointSpacing, std::vector<AppLineChartGuide> guides, AppLineChartAxisStyle axisStyle,
               bool showsAxisTicks, bool showsDateLabels, bool showsArea)
      : points(std::move(points)),
        valueLabel(std::move(valueLabel)),
        accessibilityLabel(std::move(accessibilityLabel)),
        maximumVisiblePoints(maximumVisiblePoints),
        pointStyle(pointStyle),
        fixedPointSpacing(fixedPointSpacing),
        guides(std::move(guides)),
        axisStyle(std::move(axisStyle)),
        showsArea(showsArea),
        showsAxisTicks(showsAxisTicks),
        showsDateLabels(showsDateLabels) {}

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

// The line chart's pure computations: the scrolled mode's geometry, the fitted mode's
// downsampling and positions, the axis ticks and the body's small decisions. No drawing, no state.

#include <algorithm>
#include <cmath>

#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUI/Charts/ChartDateFormat.hpp"

namespace kivo::kivo_ui {

namespace {

// A quotient turned into an index: clamped in double first, so that a huge or infinite value
// cannot overflow the conversion.
double clampedQuotient(double q, ChartIndex count) { return std::clamp(q, -2.0, double(count) + 1.0); }

}  // namespace

// MARK: - Geometry of the scrolled mode

AppLineChartGeometry::AppLineChartGeometry(ChartIndex pointCount, double viewportWidth, double minimumPointSpacing,
                                           ui_core::EdgeInsets inset)
    : inset(inset), viewportWidth(viewportWidth), pointCount(pointCount) {
  // With fewer than two points there is no gap to measure, and the division by `pointCount - 1`
  // below would be by zero or by a negative number.
  if (pointCount < 2) {
    pointSpacing = 0;
    contentWidth = viewportWidth;
    return;
  }
  double available = viewportWidth - inset.leading - inset.trailing;
  // Written as a negation so that a NaN width ends up as 1 too. The floor keeps the spacing above
  // zero, which matters because later methods divide by it.
  if (!(available > 1)) available = 1;
  // The spacing that just fills the viewport. For a width of 328 and 4 points it is (328 - 28) / 3
  // = 100.
  const double fitted = available / double(pointCount - 1);
  const bool usable = std::isfinite(minimumPointSpacing) && minimumPointSpacing > 0;
  // The larger spacing wins. With a minimum of 40 those 4 points keep 100, while 31 points would
  // fit at 10 and get 40, which makes the content 14 + 40 * 30 + 14 = 1228 wide.
  pointSpacing = usable ? std::max(minimumPointSpacing, fitted) : fitted;
  contentWidth = inset.leading + pointSpacing * double(pointCount - 1) + inset.trailing;
}

double AppLineChartGeometry::xPosition(ChartIndex index) const {
  // A lone point has no place on a scale from first to last, so it stands in the middle of the
  // plot.
  if (pointCount < 2) return inset.leading + (viewportWidth - inset.leading - inset.trailing) * 0.5;
  return inset.leading + pointSpacing * double(index);
}

std::optional<ChartIndex> AppLineChartGeometry::nearestPointIndex(double contentX) const {
  if (pointCount <= 0) return std::nullopt;
  if (pointCount == 1) return 0;
  // The position counted in spacings from the first point, so whole numbers fall on points. The
  // cases above have dealt with the counts for which the spacing is 0.
  const double q = (contentX - inset.leading) / pointSpacing;
  // The clamp lets NaN through, and converting NaN to an integer is undefined, so it has to be
  // caught before that.
  if (std::isnan(q)) return std::nullopt;
  // Halves round away from zero: 2.5 gives 3, and -0.5 gives -1, which is refused below. The
  // clamp's limits lie outside the valid indices, so a far-off pointer is still refused and not
  // pulled onto an end point.
  const auto i = ChartIndex(std::round(clampedQuotient(q, pointCount)));
  if (i < 0 || i >= pointCount) return std::nullopt;
  return i;
}

double AppLineChartGeometry::guideX(ChartIndex afterPointIndex) const {
  // Tested before the point count, so that a negative index means the left edge for a series of
  // any length.
  if (afterPointIndex < 0) return inset.leading;
  if (pointCount < 2) return inset.leading + (viewportWidth - inset.leading - inset.trailing) * 0.5;
  // Half a spacing past the point: with a spacing of 40, a guide after point 2 is at 14 + 2.5 * 40
  // = 114. After the last point this would fall in the margin, and the minimum below brings it
  // back to the plot's right edge.
  double c = inset.leading + (double(afterPointIndex) + 0.5) * pointSpacing;
  c = std::max(c, inset.leading);
  return std::min(c, contentWidth - inset.trailing);
}

std::pair<ChartIndex, ChartIndex> AppLineChartGeometry::visibleIndexRange(double scrollOffset) const {
  if (pointCount <= 0) return {0, 0};
  if (pointCount == 1) return {0, 1};
  // NaN would pass through the clamp into an integer conversion, so it counts as the start of the
  // content.
  if (std::isnan(scrollOffset)) scrollOffset = 0;
  // Rounded down, then one further, so that the line reaches in from beyond the edge. With a
  // spacing of 40 and an offset of 400, (400 - 14) / 40 = 9.65 gives 9, then 8.
  ChartIndex first = ChartIndex(std::floor(clampedQuotient((scrollOffset - inset.leading) / pointSpacing, pointCount))) - 1;
  // Also lowered to the last point: an offset past the content would otherwise give a range
  // beyond the series.
  first = std::clamp<ChartIndex>(first, 0, pointCount - 1);
  // The same on the right, rounded up: for a viewport of 328, (400 + 328 - 14) / 40 = 17.85 gives
  // 18, then 19. With 31 points the result is the range [8, 20).
  ChartIndex last =
      ChartIndex(std::ceil(clampedQuotient((scrollOffset + viewportWidth - inset.leading) / pointSpacing, pointCount))) + 1;
  last = std::min(last, pointCount - 1);
  // Keeps at least one point in the range even when the offset lies before or beyond all of them.
  last = std::max(last, first);
  return {first, last + 1};
}

// MARK: - Ticks

std::string AppLineChartTickLayout::label(ChartIndex pointIndex, ChartDate date, const AppLineChartAxisStyle& axisStyle) {
  switch (axisStyle.kind) {
    // A custom style without a function gives empty labels, since calling an empty `std::function`
    // would throw.
    case AppLineChartAxisStyle::Kind::custom: return axisStyle.label ? axisStyle.label(pointIndex) : std::string();
    // Indices count from 0 but the labels from 1, so the first point reads "#1".
    case AppLineChartAxisStyle::Kind::index: return "#" + std::to_string(pointIndex + 1);
    case AppLineChartAxisStyle::Kind::date: return ChartDateFormat::monthDay().format(date);
  }
  return {};
}

AppLineChartTick AppLineChartTickLayout::tick(ChartIndex index, const std::vector<AppLineChartPoint>& points,
                                              const AppLineChartAxisStyle& axisStyle) {
  // The distant past (year 1) stands in for the date of an index outside the series.
  static constexpr ChartDate distantPast = ChartDate::fromTimeIntervalSinceReferenceDate(-63114076800.0);
  // The bounds are tested on the signed index, because a negative one would turn into a huge
  // number as `std::size_t`.
  const ChartDate date = index >= 0 && index < ChartIndex(points.size()) ? points[std::size_t(index)].date : distantPast;
  return {index, label(index, date, axisStyle)};
}

std::vector<AppLineChartTick> AppLineChartTickLayout::ticks(const std::vector<AppLineChartPoint>& points, ChartIndex lowerBound,
                                                            ChartIndex upperBound, const AppLineChartAxisStyle& axisStyle,
                                                            ChartIndex maximumCount) {
  std::vector<AppLineChartTick> out;
  if (points.empty() || maximumCount < 1) return out;
  // The bounds are cut to the series first, so a caller may pass a range that is wider than it.
  const ChartIndex lo = std::max<ChartIndex>(lowerBound, 0);
  const ChartIndex hi = std::min(ChartIndex(points.size()), upperBound);
  const ChartIndex span = hi - lo;
  if (span <= 0) return out;
  const ChartIndex k = std::min(span, maximumCount);
  // One tick is handled on its own because the spreading below divides by `k - 1`.
  if (k < 2) {
    out.push_back(tick(lo, points, axisStyle));
    return out;
  }
  std::optional<ChartIndex> previous;
  for (ChartIndex j = 0; j < k; ++j) {
    // Multiplying before dividing lands the last tick exactly on the last point. For a span of 12
    // and 4 ticks, 11 * j / 3 gives 0, 3, 7 and 11.
    const ChartIndex index = lo + (span - 1) * j / (k - 1);
    if (previous == index) continue;
    previous = index;
    out.push_back(tick(index, points, axisStyle));
  }
  return out;
}

// MARK: - Downsampling

std::vector<double> AppLineChartLayout::xFractions() const {
  return AppLineChartDownsampling::xFractions(visibleIndices, originalCount);
}

std::vector<ChartIndex> AppLineChartDownsampling::extremumIndices(const std::vector<AppLineChartPoint>& points) {
  const auto n = ChartIndex(points.size());
  std::vector<ChartIndex> out;
  if (n == 0) return out;
  out.push_back(0);
  // Starts at 1 and stops before the last index, so both neighbours exist. The two ends are added
  // separately and count as extrema whatever their values.
  for (ChartIndex i = 1; i + 1 < n; ++i) {
    const double v = points[std::size_t(i)].value, before = points[std::size_t(i - 1)].value, after = points[std::size_t(i + 1)].value;
    // Both comparisons are strict, so a flat top such as 1, 3, 3, 1 adds no point. Comparisons
    // with NaN are false, so neither a NaN nor a point next to one is picked here.
    if ((v > before && v > after) || (v < before && v < after)) out.push_back(i);
  }
  if (n > 1) out.push_back(n - 1);
  return out;
}

std::vector<ChartIndex> AppLineChartDownsampling::fillIndices(std::vector<ChartIndex> extrema, ChartIndex pointCount,
                                                              ChartIndex maximumCount) {
  // The single pass below compares against the extrema in order, so they must be ascending and
  // without repeats.
  std::sort(extrema.begin(), extrema.end());
  extrema.erase(std::unique(extrema.begin(), extrema.end()), extrema.end());
  const ChartIndex remaining = maximumCount - ChartIndex(extrema.size());
  // Extrema are never dropped here: a list that already fills or exceeds the budget is returned
  // whole. `makeLayout` calls this just when they fit.
  if (remaining <= 0) return extrema;
  std::vector<ChartIndex> ordinary;
  ordinary.reserve(std::size_t(std::max<ChartIndex>(pointCount - ChartIndex(extrema.size()), 0)));
  auto next = extrema.begin();
  // Collects the indices that are not extrema. Both sequences ascend, so `next` moves forward only
  // and one pass is enough.
  for (ChartIndex i = 0; i < pointCount; ++i) {
    while (next != extrema.end() && *next < i) ++next;
    if (next == extrema.end() || *next != i) ordinary.push_back(i);
  }
  if (ordinary.empty()) return extrema;
  const auto q = ChartIndex(ordinary.size());
  const ChartIndex k = std::min(q, remaining);
  std::vector<ChartIndex> result = std::move(extrema);
  // Evenly spaced picks: 10 ordinary points and 4 free places give positions 0, 2, 5 and 7. As `k`
  // is at most `q`, no position comes up twice.
  for (ChartIndex j = 0; j < k; ++j) result.push_back(ordinary[std::size_t(j * q / k)]);
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<ChartIndex> AppLineChartDownsampling::downsampleLinePoints(const std::vector<AppLineChartPoint>& points,
                                                                       ChartIndex maximumCount) {
  const auto n = ChartIndex(points.size());
  if (n == 0) return {};
  // With a budget of 2 the two ends remain, and with less just the first point, as there is no
  // place left for a bucket.
  if (maximumCount < 3) return maximumCount == 2 && n > 1 ? std::vector<ChartIndex>{0, n - 1} : std::vector<ChartIndex>{0};
  const ChartIndex m = n - 2;
  // Two places go to the end points and each bucket can use two more, so a budget of 10 gives 4
  // buckets.
  ChartIndex buckets = std::min(m, (maximumCount - 2) / 2);
  if (buckets <= 1) buckets = 1;
  // For a single point this holds index 0 twice; the removal of repeats below leaves one.
  std::vector<ChartIndex> chosen{0, n - 1};
  for (ChartIndex i = 0; i < buckets; ++i) {
    // Each bucket ends where the next begins, so together they cover the interior once. With 102
    // points and 4 buckets they are [1, 26), [26, 51), [51, 76) and [76, 101).
    const ChartIndex s = 1 + m * i / buckets, e = 1 + m * (i + 1) / buckets;
    // Series of one or two points have no interior, so their bucket is empty and is skipped.
    if (s >= e) continue;
    // The first smallest and the first largest finite value; a bucket without one keeps its middle.
    std::optional<ChartIndex> lo, hi;
    for (ChartIndex j = s; j < e; ++j) {
      const double v = points[std::size_t(j)].value;
      if (!std::isfinite(v)) continue;
      if (!lo || v < points[std::size_t(*lo)].value) lo = j;
      if (!hi || v > points[std::size_t(*hi)].value) hi = j;
    }
    // `lo` and `hi` are set together, so testing one for absence is enough. They are equal when
    // all finite values in the bucket are the same. For a bucket of gaps alone, keeping its middle
    // lets the break show in the drawn line.
    if (!lo || *lo == *hi) {
      chosen.push_back((s + e) / 2);
    } else {
      chosen.push_back(*lo);
      chosen.push_back(*hi);
    }
  }
  // The last index was put in first and a minimum may come after its maximum, so sorting restores
  // the order that the line is drawn in.
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  // Buckets times two plus the ends fits any budget from 4 up. A budget of 3 still gets one
  // bucket, which can keep two points and bring the total to 4, and the thinning below then keeps
  // the first of those two.
  if (ChartIndex(chosen.size()) <= maximumCount) return chosen;
  const std::vector<ChartIndex> interior(chosen.begin() + 1, chosen.end() - 1);
  const auto h = ChartIndex(interior.size());
  std::vector<ChartIndex> thinned{chosen.front()};
  for (ChartIndex j = 0; j <= maximumCount - 3; ++j) thinned.push_back(interior[std::size_t(j * h / (maximumCount - 2))]);
  thinned.push_back(chosen.back());
  std::sort(thinned.begin(), thinned.end());
  thinned.erase(std::unique(thinned.begin(), thinned.end()), thinned.end());
  return thinned;
}

std::vector<double> AppLineChartDownsampling::xFractions(const std::vector<ChartIndex>& indices, ChartIndex originalCount) {
  std::vector<double> out;
  out.reserve(indices.size());
  // The fraction is taken over the full series, so a kept point stays at its own x when its
  // neighbours are dropped: index 25 of 101 is at 0.25. A lone point goes to the middle.
  for (ChartIndex i : indices) out.push_back(originalCount < 2 ? 0.5 : double(i) / double(originalCount - 1));
  return out;
}

AppLineChartLayout AppLineChartDownsampling::makeLayout(const std::vector<AppLineChartPoint>& points,
                                                        std::optional<ChartIndex> maximumVisiblePoints) {
  const auto n = ChartIndex(points.size());
  AppLineChartLayout layout;
  layout.originalCount = n;
  std::vector<ChartIndex> indices;
  // In these cases nothing is dropped, and the indices are simply 0 to n - 1.
  if (!maximumVisiblePoints || *maximumVisiblePoints < 2 || *maximumVisiblePoints >= n) {
    layout.visiblePoints = points;
    indices.resize(std::size_t(n));
    for (ChartIndex i = 0; i < n; ++i) indices[std::size_t(i)] = i;
    layout.visibleIndices = std::move(indices);
    return layout;
  }
  const ChartIndex budget = *maximumVisiblePoints;
  std::vector<ChartIndex> extrema = extremumIndices(points);
  // When the extrema exactly meet the budget, `fillIndices` returns them as they are.
  indices = budget < ChartIndex(extrema.size()) ? downsampleLinePoints(points, budget) : fillIndices(std::move(extrema), n, budget);
  layout.visiblePoints.reserve(indices.size());
  // Points and indices are filled in the same order, so entry i of one belongs to entry i of the
  // other. The plotted positions rely on that.
  for (ChartIndex i : indices) layout.visiblePoints.push_back(points[std::size_t(i)]);
  layout.visibleIndices = std::move(indices);
  return layout;
}

// MARK: - The body's decisions

double AppLineChartPlot::plotLength(double offered, double insetA, double insetB) {
  const double length = offered - insetA - insetB;
  // A NaN length fails the comparison and becomes 1 as well. The result is above zero, so callers
  // may divide by it.
  return length > 1 ? length : 1;
}

double AppLineChartPlot::maxValue(const std::vector<AppLineChartPoint>& points) {
  // Starting at 1 keeps the scale positive for a series of zeros, negative values or gaps, and the
  // y computations divide by it.
  double top = 1;
  for (const auto& point : points)
    if (std::isfinite(point.value) && point.value > top) top = point.value;
  return top;
}

double AppLineChartPlot::y(double value, double plotHeight, double maxValue) {
  // Screen y grows downwards, so the value is taken from 1: with a height of 100 and a maximum of
  // 50, the value 10 is at 14 + 100 * 0.8 = 94. A NaN value gives a NaN y, which the canvas treats
  // as a gap.
  return lineChartInsets.top + plotHeight * (1 - value / maxValue);
}

std::vector<ui_core::Point> AppLineChartPlot::plottedPositions(const std::vector<AppLineChartPoint>& points,
                                                               const std::vector<double>& xFractions, double top, double leading,
                                                               double plotWidth, double plotHeight, double maxValue) {
  const std::size_t count = std::min(points.size(), xFractions.size());
  std::vector<ui_core::Point> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({leading + plotWidth * xFractions[i], top + plotHeight * (1 - points[i].value / maxValue)});
  return out;
}

bool AppLineChartPlot::shouldDrawPointMarkers(AppLineChartPointStyle style, const std::vector<ui_core::Point>& positions) {
  switch (style) {
    case AppLineChartPointStyle::always: return true;
    case AppLineChartPointStyle::never: return false;
    case AppLineChartPointStyle::automatic: break;
  }
  // One point makes no line, so the automatic style shows its marker.
  if (positions.size() < 2) return true;
  double smallest = ui_core::infinity;
  for (std::size_t i = 1; i < positions.size(); ++i) smallest = std::min(smallest, std::abs(positions[i].x - positions[i - 1].x));
  // The closest pair decides for the whole chart. Markers are 6 wide, so a spacing of 7 leaves at
  // least one point between neighbours.
  return smallest >= 7;
}

std::optional<ChartIndex> AppLineChartPlot::fittedHoverIndex(const std::vector<double>& xFractions, double x, double plotWidth) {
  if (xFractions.empty() || std::isnan(x)) return std::nullopt;
  // The pointer's x as a fraction of the plot. In the margins it is clamped to 0 or 1, so the
  // first or last visible point is picked there.
  const double f = std::clamp((x - lineChartInsets.leading) / plotWidth, 0.0, 1.0);
  // A later point must be strictly nearer to replace the best one, so a pointer midway keeps the
  // earlier point, unlike in the scrolled mode.
  std::size_t best = 0;
  for (std::size_t i = 1; i < xFractions.size(); ++i)
    if (std::abs(xFractions[i] - f) < std::abs(xFractions[best] - f)) best = i;
  return ChartIndex(best);
}

double AppLineChartPlot::fittedGuideX(ChartIndex afterPointIndex, ChartIndex originalCount, double plotWidth) {
  // For an empty series the upper limit is raised to -1, since `std::clamp` requires that it is
  // not below the lower one.
  const ChartIndex i = std::clamp<ChartIndex>(afterPointIndex, -1, std::max<ChartIndex>(originalCount - 1, -1));
  // With 5 points, a guide after point 1 is at 1.5 / 4 = 0.375 of the width. Index -1 gives a
  // negative fraction and the last index 4.5 / 4, and the clamp turns these into the two edges.
  const double fraction = originalCount > 1 ? std::clamp((double(i) + 0.5) / double(originalCount - 1), 0.0, 1.0) : 0.5;
  return lineChartInsets.leading + plotWidth * fraction;
}

double AppLineChartPlot::fittedTickX(ChartIndex pointIndex, ChartIndex originalCount, double plotWidth) {
  // The same scale as `xFractions`, so a tick lines up with its point whenever that point is
  // drawn.
  const double fraction = originalCount < 2 ? 0.5 : std::clamp(double(pointIndex) / double(originalCount - 1), 0.0, 1.0);
  return lineChartInsets.leading + plotWidth * fraction;
}

double AppLineChartPlot::readoutCenterX(double pointX, double clampingWidth) {
  // For a width of 400 the centre stays between 78 and 322. Below 156 the two limits would cross,
  // and the inner maximum then fixes the centre at 78.
  return std::min(std::max(clampingWidth - 78, 78.0), std::max(pointX, 78.0));
}

bool AppLineChartPlot::acceptsScrollOffset(double current, double reported) {
  return std::abs(reported - current) > 0.5;
}

}  // namespace kivo::kivo_ui

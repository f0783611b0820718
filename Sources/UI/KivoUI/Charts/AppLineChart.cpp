// The line chart's body: the fitted and the scrolled chart, their canvas (grid, area, line,
// markers), guides, ticks, corner dates and the hover read-out.

#include "KivoUI/Charts/AppLineChart.hpp"

#include <cmath>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Charts/ChartDateFormat.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;
namespace {

constexpr double top = lineChartInsets.top;
constexpr double leading = lineChartInsets.leading;
// The read-out card's centre has this fixed y, so the card follows the pointer sideways but does
// not move up and down with the values.
constexpr double readoutCenterY = 38;

using Hovered = State<std::optional<ChartIndex>>;

// An infinite or NaN value makes its y non-finite, and this test is how the drawing code
// recognises a gap.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A view of its ideal size whose centre sits at `centre` of the top-leading stack it is in (placed
// by layout, so that its frame is where it is drawn).
AnyView centredAt(AnyView view, Point centre) {
  // The zero-sized frame reduces the view to a single point at its centre, and the padding moves
  // that point to `centre`, so the view's own size need not be known here.
  return view.fixedSize().frame(0.0, 0.0).padding(EdgeInsets{centre.y, centre.x, 0, 0});
}

AnyView verticalRule(double x, double plotHeight, Paint paint, StrokeStyle style) {
  Path path;
  path.move({x, top});
  path.line({x, top + plotHeight});
  return PathShape(std::move(path), std::nullopt, std::move(paint), std::move(style));
}

// The area under a run of positions (x rising) down to `bottom`, cut into slabs of at most 16
// segments that are filled one by one: a rasteriser fills a long comb-like outline (a downsampled
// noisy series) several times slower than the same outline in short pieces. Slabs meet at a whole
// x, on a pixel edge, so a translucent fill shows no seam between them.
std::vector<Path> areaSlabs(const Point* points, std::size_t count, double bottom) {
  // A slab is not cut at exactly this count: it runs on until a segment reaches a whole x, which
  // can take many more when several points share one pixel column.
  constexpr std::size_t slabSegments = 16;
  std::vector<Path> slabs;
  if (count == 0) return slabs;
  Path slab;
  // Each slab starts on the bottom edge, goes up to its first point, follows the series and comes
  // back down, so that closing it runs along the bottom.
  slab.move({points[0].x, bottom});
  slab.line(points[0]);
  std::size_t segments = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const Point a = points[i - 1], b = points[i];
    const double split = std::ceil(a.x);
    // `b.x > a.x` keeps the division below from dividing by zero, and `split <= b.x` makes sure
    // that the cut lies on this segment and not beyond its end.
    if (segments >= slabSegments && b.x > a.x && split <= b.x) {
      // The y at the cut is interpolated along the segment. From (10.4, 20) to (12.4, 40) the
      // split is 11, and y is 20 + 20 * 0.6 / 2 = 26.
      const Point at{split, a.y + (b.y - a.y) * (split - a.x) / (b.x - a.x)};
      slab.line(at);
      slab.line({split, bottom});
      slab.close();
      slabs.push_back(std::move(slab));
      // The path was moved from, so it gets a fresh value before it is used again. The new slab
      // begins with the same vertical edge that closed the last one, so nothing is left uncovered
      // between them.
      slab = Path();
      slab.move({split, bottom});
      slab.line(at);
      segments = 0;
    }
    // After a cut this adds the rest of the divided segment, which counts as the first of the new
    // slab.
    slab.line(b);
    ++segments;
  }
  // The last slab is closed whatever its length. A run of one point gives a slab of no width,
  // which covers no area.
  slab.line({points[count - 1].x, bottom});
  slab.close();
  slabs.push_back(std::move(slab));
  return slabs;
}

// The series in one canvas: the grid, then the area, the line and the markers. Positions that are
// not finite are gaps.
AnyView canvas(const AppLineChart& chart, const KivoUITheme& theme, const std::vector<Point>& positions, double gridEndX,
               double plotHeight, Size size, bool drawsGridWithoutPoints) {
  // The negated comparisons also turn away a NaN size, and a positive height is needed for the
  // gradient's divisions below. An empty series draws nothing in the fitted mode, but the scrolled
  // mode passes true and keeps its grid.
  if (!(size.width > 0) || !(size.height > 0) || (positions.empty() && !drawsGridWithoutPoints)) return EmptyView();
  std::vector<AnyView> layers;
  Path grid;
  // Three lines, at the top, middle and bottom of the plot: a plot height of 100 puts them at y
  // 14, 64 and 114.
  for (int k = 0; k < 3; ++k) {
    const double y = top + plotHeight * k / 2;
    grid.move({leading, y});
    grid.line({gridEndX, y});
  }
  layers.push_back(PathShape(std::move(grid), std::nullopt, theme.divider().withOpacity(0.7), StrokeStyle{1}));

  // Runs of finite positions, each drawn as its own stretch of line and area.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  // Splits the series into half-open index ranges. Positions that are finite, finite, gap, finite
  // give [0, 2) and [3, 4).
  for (std::size_t i = 0; i < positions.size();) {
    while (i < positions.size() && !finite(positions[i])) ++i;
    const std::size_t start = i;
    while (i < positions.size() && finite(positions[i])) ++i;
    // Gaps at the end of the series leave `i` equal to `start`, which must not be recorded as an
    // empty run: the code below reads the first position of each run.
    if (i > start) runs.emplace_back(start, i);
  }
  const double bottom = top + plotHeight;
  if (chart.showsArea && !runs.empty()) {
    const Color primary = theme.primary();
    // The gradient's ends are fractions of the canvas height, so that the fade spans the plot and
    // not the margins. With a height of 138 and a plot height of 100 it goes from 14 / 138 to 114
    // / 138. The slabs share this one fill, so the fade does not start anew in each of them.
    const LinearGradient fill{{primary.withOpacity(0.28), primary.withOpacity(0.02)}, UnitPoint{0, top / size.height},
                              UnitPoint{0, bottom / size.height}};
    for (const auto& [start, end] : runs)
      for (Path& slab : areaSlabs(positions.data() + start, end - start, bottom)) layers.push_back(PathShape(std::move(slab), fill));
  }
  if (!runs.empty()) {
    Path line;
    line.reserve(positions.size());
    // All runs go into one path, and the move at the start of each keeps the line from bridging
    // the gap before it.
    for (const auto& [start, end] : runs) {
      line.move(positions[start]);
      for (std::size_t i = start + 1; i < end; ++i) line.line(positions[i]);
    }
    layers.push_back(PathShape(std::move(line), std::nullopt, theme.primary(), StrokeStyle{2.2}));
  }
  // A run of a single point adds no segment to the line and no area, so a marker is the one thing
  // that can show it.
  if (!runs.empty() && AppLineChartPlot::shouldDrawPointMarkers(chart.pointStyle, positions)) {
    Path markers;
    markers.reserve(positions.size());
    // Each marker is a circle 6 points wide around its position. `shouldDrawPointMarkers` chooses
    // its smallest spacing for the automatic style with room for this width, so the two numbers
    // belong together.
    for (const Point& p : positions)
      if (finite(p)) markers.addEllipse({p.x - 3, p.y - 3, 6, 6});
    layers.push_back(PathShape(std::move(markers), theme.primary()));
  }
  return ZStack(std::move(layers), Alignment::topLeading()).frame(size.width, size.height, Alignment::topLeading());
}

Color guideColor(const KivoUITheme& theme, AppLineChartGuideStyle style) {
  switch (style) {
    case AppLineChartGuideStyle::warning: return theme.warning();
    case AppLineChartGuideStyle::primary: return theme.primary();
    case AppLineChartGuideStyle::secondary: return theme.textSecondary();
  }
  // Reached when `style` holds a value outside the enumeration; the switch has no default case.
  return theme.textSecondary();
}

// `xOf` turns an index of the full series into an x, which lets both modes share this code with
// their own horizontal scales. It is called before this function returns and is not stored, so
// callers may pass lambdas that capture locals by reference.
AnyView guides(const AppLineChart& chart, const KivoUITheme& theme, double plotHeight, const std::function<double(ChartIndex)>& xOf) {
  if (chart.guides.empty()) return EmptyView();
  std::vector<AnyView> views;
  for (const auto& guide : chart.guides)
    views.push_back(verticalRule(xOf(guide.afterPointIndex), plotHeight, guideColor(theme, guide.style).withOpacity(0.75),
                                 StrokeStyle{.lineWidth = 1, .dash = {3, 3}})
                        .id(Identity(guide.id)));
  return ZStack(std::move(views), Alignment::topLeading());
}

// Each tick takes its point index as identity, which relies on `ticks` giving no index twice.
// `xOf` is used up before the return, as in `guides`.
AnyView tickViews(const std::vector<AppLineChartTick>& ticks, const KivoUITheme& theme, double plotHeight,
                  const std::function<double(ChartIndex)>& xOf) {
  if (ticks.empty()) return EmptyView();
  std::vector<AnyView> views;
  for (const auto& tick : ticks) {
    const double x = xOf(tick.pointIndex);
    // The label's centre is 11 points below the plot, inside the bottom margin of 24.
    views.push_back(ZStack({verticalRule(x, plotHeight, theme.divider().withOpacity(0.5), StrokeStyle{1}),
                            centredAt(Text(tick.text).font(Font::system(9, FontWeight::regular).monospacedDigit()).foregroundColor(theme.textTertiary()),
                                      {x, top + plotHeight + 11})},
                           Alignment::topLeading())
                        .id(Identity(tick.pointIndex)));
  }
  return ZStack(std::move(views), Alignment::topLeading());
}

// "X: <date>" and "Y: <value>": each line is looked up as a whole in the application's table, its
// placeholder filled after.
std::string labelled(std::string_view key, const std::string& value) {
  return localization_kit::KivoLocalization::fillingPlaceholders(localizedKeyText(key), {value});
}

AnyView hoverGroup(const AppLineChart& chart, const KivoUITheme& theme, const AppLineChartPoint& point, Point at,
                   double clampingWidth, double plotHeight) {
  // The rule needs just an x, so it is drawn for a gap as well. The dot needs a finite y and is
  // left out there, while the card still shows the point's date and value.
  std::vector<AnyView> layers{verticalRule(at.x, plotHeight, theme.primary().withOpacity(0.35), StrokeStyle{.lineWidth = 1, .dash = {4, 4}})};
  if (finite(at))
    layers.push_back(centredAt(Shape(ShapeOutline::circle(), Paint(theme.primary()), Paint(theme.background()), StrokeStyle{2}).frame(9.0, 9.0), at));
  const std::string date = ChartDateFormat::readout().format(point.date);
  // Calling an empty `std::function` throws, so a chart without a value label shows an empty value
  // instead. The label function also receives values that are not finite when the pointer is over
  // a gap.
  const std::string value = chart.valueLabel ? chart.valueLabel(point.value) : std::string();
  const auto cardShape = ShapeOutline::roundedRectangle(6);
  AnyView card = VStack({Text(date).font(Font::system(10, FontWeight::medium)),
                         Text(labelled("X: %@", date)).font(Font::system(10, FontWeight::regular)).foregroundColor(theme.textSecondary()),
                         Text(labelled("Y: %@", value)).font(Font::system(11, FontWeight::semibold).monospacedDigit())},
                        {.alignment = HorizontalAlignment::leading, .spacing = 3})
                     .padding(8)
                     .foregroundColor(theme.textPrimary())
                     .background(themedMaterial(theme, BlurMaterial::regular, cardShape))
                     .overlay(Shape(cardShape, std::nullopt, theme.divider(), StrokeStyle{0.5}))
                     .shadow(ShadowStyle{{0, 0, 0, 0.33}, 3, 0, 1});
  // The card's x is clamped to `clampingWidth`, so near the sides the card stays put while the
  // rule and the dot go on to the point itself.
  layers.push_back(centredAt(std::move(card), {AppLineChartPlot::readoutCenterX(at.x, clampingWidth), readoutCenterY}));
  // The group lies above the chart that tracks the pointer, so it takes no part in hit testing
  // itself.
  return ZStack(std::move(layers), Alignment::topLeading()).allowsHitTesting(false);
}

AnyView dateLabel(const AppLineChart& chart, const KivoUITheme& theme, const AppLineChartPoint* point, bool atLeading) {
  if (!chart.showsDateLabels) return EmptyView();
  // A null `point` gives an empty text, so callers can pass null for a series without points.
  return Text(point ? ChartDateFormat::monthDay().format(point->date) : std::string())
      .font(Font::system(9, FontWeight::regular).monospacedDigit())
      .foregroundColor(theme.textTertiary())
      .padding(atLeading ? EdgeInsets{0, 12, 0, 0} : EdgeInsets{0, 0, 0, 12})
      .padding(EdgeInsets{0, 0, 5, 0})
      .allowsHitTesting(false);
}

AnyView withDateLabels(AnyView chartView, const AppLineChart& chart, const KivoUITheme& theme, const AppLineChartPoint* first,
                       const AppLineChartPoint* last) {
  // The labels are laid over the finished chart view. In the scrolled mode that is the scroll
  // view, so they stay in the corners of the viewport while the content moves.
  return chartView.overlay(dateLabel(chart, theme, first, true), Alignment::bottomLeading())
      .overlay(dateLabel(chart, theme, last, false), Alignment::bottomTrailing());
}

// Here `hovered` counts into the layout's visible points, not into the full series as in
// `scrolledChart`. Guides and ticks do use full-series indices, which is why they are placed with
// `originalCount`.
AnyView fittedChart(const AppLineChart& chart, const KivoUITheme& theme, Hovered hovered, Size size) {
  const double plotWidth = AppLineChartPlot::plotLength(size.width, lineChartInsets.leading, lineChartInsets.trailing);
  const double plotHeight = AppLineChartPlot::plotLength(size.height, lineChartInsets.top, lineChartInsets.bottom);
  // The scale comes from the full series and not from the downsampled points, so it does not
  // change with the point budget.
  const double yMax = AppLineChartPlot::maxValue(chart.points);
  const AppLineChartLayout layout = AppLineChartDownsampling::makeLayout(chart.points, chart.maximumVisiblePoints);
  // Not const, because the hover handler takes the list over by move once the positions have been
  // worked out.
  std::vector<double> fractions = layout.xFractions();
  const std::vector<Point> positions =
      AppLineChartPlot::plottedPositions(layout.visiblePoints, fractions, top, leading, plotWidth, plotHeight, yMax);

  std::vector<AnyView> layers{canvas(chart, theme, positions, leading + plotWidth, plotHeight, size, false),
                              guides(chart, theme, plotHeight, [&](ChartIndex i) {
                                // Counting in the full series puts a guide in its true place even
                                // when downsampling has dropped the points on either side of it.
                                return AppLineChartPlot::fittedGuideX(i, layout.originalCount, plotWidth);
                              })};
  if (chart.showsAxisTicks)
    layers.push_back(tickViews(AppLineChartTickLayout::ticks(chart.points, 0, ChartIndex(chart.points.size()), chart.axisStyle, 4),
                               theme, plotHeight,
                               [&](ChartIndex i) { return AppLineChartPlot::fittedTickX(i, layout.originalCount, plotWidth); }));
  // The index was stored by an earlier hover and may not fit the points laid out now, so it is
  // checked against both lists before they are read.
  if (const auto i = hovered.get(); i && *i >= 0 && *i < ChartIndex(layout.visiblePoints.size()) && *i < ChartIndex(positions.size()))
    layers.push_back(hoverGroup(chart, theme, layout.visiblePoints[std::size_t(*i)], positions[std::size_t(*i)], size.width, plotHeight));

  AnyView stack = ZStack(std::move(layers), Alignment::topLeading())
                      .frame(size.width, size.height, Alignment::topLeading())
                      .contentShape(ShapeOutline::rectangle())
                      .onContinuousHover([hovered, fractions = std::move(fractions), plotWidth](HoverPhase phase) {
                        if (!phase.active) return hovered.set(std::nullopt);
                        // With no points there is no index, and the stored value is left as it is.
                        if (const auto index = AppLineChartPlot::fittedHoverIndex(fractions, phase.location.x, plotWidth))
                          hovered.set(index);
                      });
  // The corner dates are those of the whole series, since this mode shows its full time span.
  const auto* first = chart.points.empty() ? nullptr : &chart.points.front();
  const auto* last = chart.points.empty() ? nullptr : &chart.points.back();
  return withDateLabels(std::move(stack), chart, theme, first, last);
}

// Lays the points out in content coordinates, where x grows past the viewport, and builds
// positions just for the range around the current offset. Scrolling changes `scrollOffset`, and
// that offset selects the range. `hovered` is an index into the full series here.
AnyView scrolledChart(const AppLineChart& chart, const KivoUITheme& theme, Hovered hovered, State<double> scrollOffset, Size size) {
  const double plotHeight = AppLineChartPlot::plotLength(size.height, lineChartInsets.top, lineChartInsets.bottom);
  const double yMax = AppLineChartPlot::maxValue(chart.points);
  const auto count = ChartIndex(chart.points.size());
  // `fixedPointSpacing` must hold a value; `body` chooses this mode only when it does.
  const AppLineChartGeometry geometry(count, size.width, *chart.fixedPointSpacing, lineChartInsets);
  // The range lies within the series and `upper` is never below `lower`, so the reserve and the
  // indexing below need no checks of their own.
  const auto [lower, upper] = geometry.visibleIndexRange(scrollOffset.get());
  std::vector<Point> positions;
  positions.reserve(std::size_t(upper - lower));
  for (ChartIndex i = lower; i < upper; ++i)
    positions.push_back({geometry.xPosition(i), AppLineChartPlot::y(chart.points[std::size_t(i)].value, plotHeight, yMax)});

  std::vector<AnyView> layers{
      canvas(chart, theme, positions, geometry.contentWidth - lineChartInsets.trailing, plotHeight, {geometry.contentWidth, size.height}, true),
      guides(chart, theme, plotHeight, [&](ChartIndex i) { return geometry.guideX(i); })};
  // Ticks are spread over the drawn range, not the series, so their points change as the chart
  // scrolls.
  if (chart.showsAxisTicks)
    layers.push_back(tickViews(AppLineChartTickLayout::ticks(chart.points, lower, upper, chart.axisStyle, 4), theme, plotHeight,
                               [&](ChartIndex i) { return geometry.xPosition(i); }));

  AnyView scroll = ScrollView(ZStack(std::move(layers), Alignment::topLeading())
                                  .frame(geometry.contentWidth, size.height, Alignment::topLeading()),
                              {true, false}, true)
                       .onScrollOffsetChange([scrollOffset](Point offset) {
                         // Small changes are dropped, so a report that hardly differs from the
                         // stored offset does not set the state again. A NaN offset fails the test
                         // and is dropped too.
                         if (AppLineChartPlot::acceptsScrollOffset(scrollOffset.get(), offset.x)) scrollOffset.set(offset.x);
                       })
                       .onContinuousHover([hovered, scrollOffset, geometry, empty = chart.points.empty()](HoverPhase phase) {
                         // The handler captures the geometry and a flag by value, so it needs
                         // neither the chart nor a copy of its points.
                         if (!phase.active) return hovered.set(std::nullopt);
                         // The pointer's x is relative to the viewport, so the offset is added to
                         // get a content x. Away from the points there is no nearest index, and
                         // setting that clears the read-out.
                         if (!empty) hovered.set(geometry.nearestPointIndex(scrollOffset.get() + phase.location.x));
                       });
  if (const auto i = hovered.get(); i && *i >= 0 && *i < count) {
    const auto& point = chart.points[std::size_t(*i)];
    // The way back from content to viewport: a point at content x 514 with an offset of 400 is
    // drawn at 114.
    const Point at{geometry.xPosition(*i) - scrollOffset.get(), AppLineChartPlot::y(point.value, plotHeight, yMax)};
    // Laid over the scroll view and not placed in its content, so the card is clamped to the
    // viewport's width instead of the much larger content's.
    scroll = scroll.overlay(hoverGroup(chart, theme, point, at, size.width, plotHeight).frame(size.width, size.height, Alignment::topLeading()));
  }
  // An empty series has no first or last visible point: its corner labels are empty.
  const auto* first = lower < upper ? &chart.points[std::size_t(lower)] : nullptr;
  // `upper` is exclusive, so the last drawn point is the one before it. It can lie just outside
  // the viewport, as the range takes in one neighbour on each side.
  const auto* last = lower < upper ? &chart.points[std::size_t(upper - 1)] : nullptr;
  return withDateLabels(std::move(scroll), chart, theme, first, last);
}

}  // namespace

// Sets up the theme and the state, then leaves the choice of mode to the geometry reader, because
// both modes need the final size to place anything.
AnyView AppLineChart::body(ViewContext& context) const {
  const KivoTheme shown = observeTheme(context);
  // Both modes use this state, each with its own meaning of the index, so each checks it against
  // its own points before use.
  const auto hovered = context.state(std::optional<ChartIndex>());
  const auto scrollOffset = context.state(0.0);
  // The reader's content is made during layout, from this very value: its box is kept alive with it
  // instead of copying the series into the closure.
  const auto keep = context.node().view.box();
  // A bare pointer into the box held by `keep`. The closure must capture both: `keep` is not read
  // there, but without it `self` could outlive the chart.
  const AppLineChart* self = this;
  const UIThemePtr theme = shown.wrappedValue();
  const auto outline = ShapeOutline::roundedRectangle(8);
  return GeometryReader([keep, self, theme, hovered, scrollOffset](Size size) {
           return self->fixedPointSpacing ? scrolledChart(*self, *theme, hovered, scrollOffset, size)
                                          : fittedChart(*self, *theme, hovered, size);
         })
      .background(Shape(outline, Paint(theme->primary().withOpacity(0.05))))
      .overlay(outlineOverlay(outline, Paint(theme->primary().withOpacity(0.12))))
      .accessibilityElement(AccessibilityChildBehavior::ignore)
      .accessibilityLabel(accessibilityLabel);
}

}  // namespace kivo::kivo_ui

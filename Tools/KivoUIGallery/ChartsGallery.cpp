/*
 * Builds one scene of charts from computed or literal data, so two runs under the same scheme get
 * the same numbers. The scene function first replaces the shared chrome theme, colour scheme and
 * UI theme, then reads the theme back and lays out two columns with it. The left column sends
 * number lists through line(), which dates them with daily() and labels them with counted(); the
 * right one holds bars, sparklines and heat maps. A separate step then moves the pointer over the
 * first chart, found by the identifier the scene gave it.
 */
#include "KivoUIGallery/ChartsGallery.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Charts/AppActivityHeatmap.hpp"
#include "KivoUI/Charts/AppBarChart.hpp"
#include "KivoUI/Charts/AppDualSegmentBar.hpp"
#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Charts/MiniGraph.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;
using kivo_ui::AppLineChart;
using kivo_ui::AppLineChartAxisStyle;
using kivo_ui::AppLineChartGuide;
using kivo_ui::AppLineChartGuideStyle;
using kivo_ui::AppLineChartPoint;
using kivo_ui::AppLineChartPointStyle;
using kivo_ui::ChartDate;
using kivo_ui::ChartIndex;

// 1 March 2024, midnight UTC: every series of the scene starts there, one point a day.
constexpr double firstDay = 1709251200;

// Value i is dated i days after the start, so index 9 falls on 10 March 2024. NaN and infinity
// pass through unchanged, and an empty list gives no points.
std::vector<AppLineChartPoint> daily(const std::vector<double>& values) {
  std::vector<AppLineChartPoint> points;
  for (std::size_t i = 0; i < values.size(); ++i)
    points.emplace_back(ChartDate::fromTimeIntervalSince1970(firstDay + 86400.0 * double(i)), values[i]);
  return points;
}

// A fixed wavy series with some noise, the same at every run.
std::vector<double> wave(std::size_t count, double scale) {
  // The bracket below stays between 0.6 and 4.04, so a positive scale gives only positive values.
  // The first value is 2.2 times the scale: 8.8 for a scale of 4.
  std::vector<double> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    values.push_back(scale * (2.2 + std::sin(double(i) * 0.21) + 0.6 * std::sin(double(i) * 1.7) + 0.3 * double(i % 5) / 5));
  return values;
}

// A slow swell with a fast ripple: what downsampling has to keep the shape of.
std::vector<double> swell(std::size_t count) {
  // The three sines repeat about every 2513, 126 and 5 points, and their sum stays between 2 and
  // 38. Over 5000 points that makes two slow swells; cut to 120, one point is left for about 42.
  std::vector<double> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    values.push_back(20 + 12 * std::sin(double(i) * 0.0025) + 4 * std::sin(double(i) * 0.05) + 2 * std::sin(double(i) * 1.3));
  return values;
}

// The finite test comes first because lround gives no usable result for NaN or infinity. A value
// of 14.51 reads "15 sessions".
std::string counted(double value) { return std::isfinite(value) ? std::to_string(std::lround(value)) + " sessions" : "no data"; }

AnyView caption(const char* text, const kivo_ui::KivoUITheme& theme) {
  return Text(text).font(Font::system(TextStyle::caption, FontWeight::semibold)).foregroundColor(theme.textSecondary());
}

AnyView titled(const char* title, AnyView content, const kivo_ui::KivoUITheme& theme) {
  return VStack({caption(title, theme), std::move(content)}, {.alignment = HorizontalAlignment::leading, .spacing = 5});
}

// Ticks and corner dates both sit under the plot's edges, so each chart shows one of the two.
AnyView line(std::vector<double> values, std::optional<ChartIndex> budget, AppLineChartPointStyle style, std::optional<double> spacing,
             std::vector<AppLineChartGuide> guides, AppLineChartAxisStyle axis, bool ticks, bool area, double height) {
  // The frame fixes only the height, so the width comes from the layout around the chart.
  return AnyView(AppLineChart(daily(values), "Sessions per day", counted, budget, style, spacing, std::move(guides), std::move(axis), ticks,
                              !ticks, area))
      .frame(std::nullopt, height);
}

AnyView heatmap(const char* locale, std::size_t weeks, const char* less, const char* more) {
  using Date = platform::foundation::Date;
  // Each day is stamped 09:00 UTC, and its count cycles through 0 to 4: days 0 to 3 get 0, 2, 4,
  // 2. The range passed below lies inside the data: for 15 weeks it runs from index 2 to index 102
  // of 0 to 104, so there are also samples outside it. Weeks must be at least 1, because the end
  // index is worked out in unsigned numbers.
  std::vector<kivo_ui::AppActivityHeatmapDay> days;
  for (std::size_t i = 0; i < weeks * 7; ++i)
    days.push_back({Date::fromTimeIntervalSince1970(firstDay + 86400.0 * double(i) + 3600 * 9), std::int64_t((i * 7 + i / 3) % 5), std::nullopt});
  return AnyView(kivo_ui::AppActivityHeatmap(days, {Date::fromTimeIntervalSince1970(firstDay + 2 * 86400),
                                                    Date::fromTimeIntervalSince1970(firstDay + 86400.0 * double(weeks * 7 - 3))},
                                             kivo_ui::AppCalendar(locale, "UTC"), 16, 2, 5, std::nullopt, true, true, false, true,
                                             Text(less), Text(more)));
}

}  // namespace

AnyView chartsGalleryScene(ColorScheme scheme) {
  // These three calls go before anything reads a theme, and the default theme is made last because
  // it resolves its colours from what is active at that moment. They change shared state, so views
  // built later see this theme too.
  kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
  kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  const auto theme = kivo_ui::KivoUIThemeStore::shared()->theme();

  // The two replaced values split the 12 points into runs of 4, 3 and 3.
  std::vector<double> gaps = wave(12, 3);
  gaps[4] = std::nan("");
  gaps[8] = std::numeric_limits<double>::infinity();
  // The first chart must keep its identifier and its 14 points, since hoverChartsScene() relies on
  // both. The 5000-point chart uses an index axis; as days it would span more than 13 years. The
  // scrolling chart needs at least 59 × 16 = 944 for its 60 points, more than a narrow column
  // offers. Guide positions are point indices, so 5, 10 and 20 must stay inside their series.
  const AnyView left = VStack(
      {titled("Fitted · area, ticks, guides; hovered",
              line(wave(14, 4), std::nullopt, AppLineChartPointStyle::always, std::nullopt,
                   {{"deploy", 5, AppLineChartGuideStyle::warning}, {"release", 10, AppLineChartGuideStyle::primary}},
                   AppLineChartAxisStyle::date(), true, true, 118)
                  .accessibilityIdentifier("charts.hover"),
              *theme),
       titled("5 000 points downsampled to 120",
              line(swell(5000), 120, AppLineChartPointStyle::automatic, std::nullopt, {}, AppLineChartAxisStyle::index(), true, false, 96),
              *theme),
       titled("Scrolling · 60 points at least 16 apart",
              line(wave(60, 2), std::nullopt, AppLineChartPointStyle::automatic, 16, {{"cut", 20, AppLineChartGuideStyle::secondary}},
                   AppLineChartAxisStyle::date(), false, true, 96),
              *theme),
       HStack({titled("Empty", line({}, std::nullopt, AppLineChartPointStyle::automatic, std::nullopt, {}, AppLineChartAxisStyle::date(), false, true, 90), *theme)
                   .frame(FlexibleFrame{.maxWidth = infinity}),
               titled("One point", line({3}, std::nullopt, AppLineChartPointStyle::automatic, std::nullopt, {}, AppLineChartAxisStyle::date(), false, true, 90), *theme)
                   .frame(FlexibleFrame{.maxWidth = infinity}),
               titled("NaN and ∞ are gaps", line(gaps, std::nullopt, AppLineChartPointStyle::always, std::nullopt, {}, AppLineChartAxisStyle::date(), false, true, 90), *theme)
                   .frame(FlexibleFrame{.maxWidth = infinity})},
              {.alignment = VerticalAlignment::top, .spacing = 10})},
      {.alignment = HorizontalAlignment::leading, .spacing = 12});

  // The total, the peak and the spoken summary are plain text, not computed from the bars. 3 + 7 +
  // 0 + 12 + 9 + 6 + 4 is 41 and Thursday's 12 is the flagged bar, so a changed bar means changing
  // these texts as well.
  const kivo_ui::AppBarChartData bars("جلسات · Sessions", "41", std::string("Peak 12"),
                                      {{3, false, "Mon 3"}, {7, false, "Tue 7"}, {0, false, "Wed 0"}, {12, true, "Thu 12"},
                                       {9, false, "Fri 9"}, {6, false, "Sat 6"}, {4, false, "Sun 4"}},
                                      "41 sessions this week, peak 12 on Thursday", std::string("Sessions this week"));
  const Color success = theme->success(), warning = theme->warning();
  auto dual = [&](double ratio) { return AnyView(kivo_ui::AppDualSegmentBar(ratio, success, warning, 180, 8)); };
  // The area and the line take the same values and the same second argument, so the line runs
  // along the top of the fill. The line comes second in the stack to be drawn over it.
  const std::vector<double> spark = wave(24, 1);
  const AnyView sparklines =
      ZStack({AnyView(kivo_ui::MiniGraphArea{spark, 4, std::nullopt,
                                             LinearGradient{{theme->primary().withOpacity(0.35), theme->primary().withOpacity(0.02)},
                                                            UnitPoint::top(), UnitPoint::bottom()}}),
              AnyView(kivo_ui::MiniGraphLine{spark, 4, std::nullopt, theme->primary(), StrokeStyle{.lineWidth = 1.5, .lineJoin = LineJoin::round}})})
          .frame(180.0, 36.0);
  const AnyView right = VStack(
      {titled("Bar chart", AnyView(kivo_ui::AppBarChart(bars)).frame(300.0, std::nullopt), *theme),
       titled("Dual segment bars · 0.25, 0.7, NaN",
              VStack({dual(0.25), dual(0.7), dual(std::nan(""))}, {.alignment = HorizontalAlignment::leading, .spacing = 6}), *theme),
       titled("Sparkline", sparklines, *theme),
       titled("Activity · en_US, Sunday first", heatmap("en_US", 15, "Less", "More"), *theme),
       titled("Activity · ja_JP", heatmap("ja_JP", 9, "少", "多"), *theme)},
      {.alignment = HorizontalAlignment::leading, .spacing = 12});
  // The 340 frame goes around the padding, which leaves 324 for the right column's content, enough
  // for the 300 wide bar chart. The left column takes the rest of the width.
  return HStack({left.padding(16).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()}),
                 right.padding(EdgeInsets{16, 0, 16, 16}).frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::top()}).frame(340.0, std::nullopt)},
                {.spacing = 0})
      .background(Rectangle(theme->background()));
}

void hoverChartsScene(ViewGraph& graph) {
  // The position comes from the node's frame, so the graph must have laid the scene out first.
  // With 14 taken off each side, 14 points leave 13 equal steps, and the tenth point is 9 steps
  // in: a 418 wide chart gives 14 + 390 × 9 / 13 = 284. A scene without the identifier is left
  // alone.
  const Node* chart = graph.findByIdentifier("charts.hover");
  if (!chart) return;
  // Over the tenth of 14 points of the first chart.
  graph.pointerMoved({chart->frame().x + 14 + (chart->frame().width - 28) * 9 / 13, chart->frame().midY()});
}

}  // namespace kivo::ui_qt

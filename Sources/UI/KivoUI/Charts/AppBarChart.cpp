/*
 * Draws integer values as a row of bars under a line of ready-made texts. body builds the header,
 * then hands the size it is given to layout, which turns the values into a gap, a common width and
 * one height per bar; barColor picks each bar's shade. layout and barColor are static and depend
 * only on their arguments, so they can be called without a chart.
 */
#include "KivoUI/Charts/AppBarChart.hpp"

#include <algorithm>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppBarChart::Layout AppBarChart::layout(const std::vector<AppBarChartData::Bar>& bars, double width, double height) {
  const auto n = double(bars.size());
  std::int64_t top = 1;
  // Starting the maximum at 1 keeps the division below valid when there are no bars or all values
  // are 0.
  for (const auto& bar : bars) top = std::max(top, bar.value);
  Layout result;
  // The gap is a sixth of each bar's share of the width. Five bars in 300 get gaps of 300 / 30 =
  // 10 and widths of (300 - 40) / 5 = 52.
  result.gap = std::max(1.0, width / std::max(1.0, 6 * n));
  result.barWidth = std::max(2.0, (width - result.gap * (n - 1)) / std::max(1.0, n));
  result.heights.reserve(bars.size());
  // In a height of 38, values 3 and 6 give 19 and 38. Zero and negative values get the minimum of
  // 2, so each bar stays visible.
  for (const auto& bar : bars) result.heights.push_back(std::max(2.0, double(bar.value) / double(top) * height));
  return result;
}

Color AppBarChart::barColor(const KivoUITheme& theme, std::int64_t value, bool isHighlighted) {
  // The highlight is tested first, so a highlighted bar with value 0 is also drawn at full
  // strength.
  if (isHighlighted) return theme.primary();
  return theme.primary().withOpacity(value >= 1 ? 0.45 : 0.15);
}

AnyView AppBarChart::body(ViewContext& context) const {
  const KivoTheme shown = observeTheme(context);
  const KivoUITheme& palette = *shown.wrappedValue();
  const Color secondary = palette.textSecondary();
  std::vector<AnyView> header{
      Symbol("chart.bar").font(Font::system(10, FontWeight::medium)).foregroundColor(secondary),
      Text(data.title).font(Font::system(11, FontWeight::regular)).foregroundColor(secondary),
      Text(data.totalText).font(Font::system(11, FontWeight::medium).monospacedDigit()).foregroundColor(secondary).help(data.totalTooltip.value_or(data.totalText)),
      Spacer(0),
  };
  // The peak comes after the spacer, which separates it from the title and total.
  if (data.peakText)
    header.push_back(Text(*data.peakText)
                         .font(Font::system(10, FontWeight::regular).monospacedDigit())
                         .foregroundColor(palette.textTertiary())
                         .help(data.peakTooltip.value_or(*data.peakText)));
  const auto bars = data.bars;
  const UIThemePtr theme = shown.wrappedValue();
  // The closure holds its own copies of the bars and the theme pointer, not this view or the
  // palette reference, so it does not depend on how long body's locals live.
  AnyView area = GeometryReader([bars, theme](Size size) {
    const Layout placed = layout(bars, size.width, size.height);
    std::vector<std::size_t> indices(bars.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return HStack({ForEach(
                      std::move(indices), [](std::size_t i) { return std::int64_t(i); },
                      [bars, placed, theme](std::size_t i) {
                        return RoundedRectangle(2, barColor(*theme, bars[i].value, bars[i].isHighlighted))
                            .frame(placed.barWidth, placed.heights[i])
                            .help(bars[i].tooltip);
                      })},
                  {.alignment = VerticalAlignment::bottom, .spacing = placed.gap})
        .frame(size.width, size.height, Alignment::bottom());
  });
  return VStack({HStack(std::move(header), {.alignment = VerticalAlignment::center, .spacing = 6}),
                 area.frame(std::nullopt, areaHeight)},
                {.alignment = HorizontalAlignment::leading, .spacing = 4})
      .accessibilityElement(AccessibilityChildBehavior::ignore)
      .accessibilityLabel(data.accessibilitySummary);
}

}  // namespace kivo::kivo_ui

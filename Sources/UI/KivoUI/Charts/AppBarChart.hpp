#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// A compact bar chart of integer values under a one-line header (icon, title, total and an
// optional peak). Every text arrives formatted and is shown as it is; a screen reader hears only
// the summary.
struct AppBarChartData {
  struct Bar {
    std::int64_t value = 0;
    bool isHighlighted = false;
    std::string tooltip;
    bool operator==(const Bar&) const = default;
  };

  std::string title;
  std::string totalText;
  std::optional<std::string> totalTooltip;  // none: the total's own text
  std::optional<std::string> peakText;      // none: no peak
  std::optional<std::string> peakTooltip;   // none: the peak's own text
  std::vector<Bar> bars;
  std::string accessibilitySummary;

  AppBarChartData(std::string title, std::string totalText, std::optional<std::string> peakText, std::vector<Bar> bars,
                  std::string accessibilitySummary, std::optional<std::string> totalTooltip = std::nullopt,
                  std::optional<std::string> peakTooltip = std::nullopt)
      : title(std::move(title)),
        totalText(std::move(totalText)),
        totalTooltip(std::move(totalTooltip)),
        peakText(std::move(peakText)),
        peakTooltip(std::move(peakTooltip)),
        bars(std::move(bars)),
        accessibilitySummary(std::move(accessibilitySummary)) {}
  bool operator==(const AppBarChartData&) const = default;
};

struct AppBarChart {
  // The bar area's height.
  static constexpr double areaHeight = 38;

  // Where the bars go in a width × height area: the gap between them, their common width and each
  // bar's height (the tallest fills the area; none is lower than 2).
  struct Layout {
    double gap = 0;
    double barWidth = 0;
    std::vector<double> heights;
    bool operator==(const Layout&) const = default;
  };
  static Layout layout(const std::vector<AppBarChartData::Bar>& bars, double width, double height);
  // The accent at full strength when highlighted, at 0.45 for a value of 1 or more, else at 0.15.
  static Color barColor(const KivoUITheme& theme, std::int64_t value, bool isHighlighted);

  KivoTheme theme;
  AppBarChartData data;

  explicit AppBarChart(AppBarChartData data) : data(std::move(data)) {}
  bool operator==(const AppBarChart& other) const { return data == other.data; }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

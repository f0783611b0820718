#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KivoUI/Charts/AppCalendar.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "Platform/Foundation/Date.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// One day of the heat map: any instant of the day, the level the caller computed for it (0: no
// activity) and an optional description that replaces the built-in one.
struct AppActivityHeatmapDay {
  platform::foundation::Date date;
  std::int64_t level = 0;
  std::optional<std::string> accessibilityLabel;
  bool operator==(const AppActivityHeatmapDay&) const = default;
};

// A calendar heat map of daily activity: one column per week (starting on the calendar's first
// weekday), one rounded square per day coloured by its level, with optional month names over the
// columns, weekday initials beside the rows, a horizontal scroll view and a legend. The grid is
// worked out once, when the value is made; days outside the range are blank and hidden from
// assistive technologies; every visible day has a tooltip and a description.
struct AppActivityHeatmap {
  using Date = platform::foundation::Date;
  struct DateRange {
    Date lowerBound;
    Date upperBound;
  };

  KivoTheme theme;
  Date visibleStartDate;
  Date visibleEndDate;
  AppCalendar calendar;
  std::unordered_map<double, AppActivityHeatmapDay> daysByDate;  // keyed by the day start's reference seconds
  std::vector<std::vector<Date>> weeks;
  std::vector<std::string> weekMonthLabels;
  double cellSize = 10;
  double cellSpacing = 2;
  std::int64_t levelCount = 2;
  std::optional<std::vector<Color>> levelColors;
  bool showsMonthLabels = true;
  bool showsWeekdayLabels = true;
  bool scrollsHorizontally = false;
  bool showsLegend = true;
  ui_core::AnyView lessLabel;
  ui_core::AnyView moreLabel;

  AppActivityHeatmap(const std::vector<AppActivityHeatmapDay>& days, DateRange range, AppCalendar calendar, double cellSize,
                     double cellSpacing, std::int64_t levelCount, std::optional<std::vector<Color>> levelColors,
                     bool showsMonthLabels, bool showsWeekdayLabels, bool scrollsHorizontally, bool showsLegend,
                     ui_core::AnyView lessLabel, ui_core::AnyView moreLabel);

  // The colour of a level: the colour list's entry (the last for higher levels) when a list is
  // given, else the accent at 0.08 for level 0 and rising to full strength for the top level.
  // Negative levels draw as 0.
  Color levelColor(std::int64_t level, const KivoUITheme& theme) const;
  // The built-in description: "Activity on <long date>: level <level>", in the user's language.
  static std::string cellAccessibilityLabel(Date date, std::int64_t level);
  // The record shown for a grid date inside the range, if any.
  const AppActivityHeatmapDay* record(Date dayStart) const;
  bool isVisible(Date dayStart) const { return visibleStartDate <= dayStart && dayStart <= visibleEndDate; }

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui

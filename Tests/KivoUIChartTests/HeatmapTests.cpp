// The activity heat map's grid, month labels, day map, level colours and day descriptions, laid
// out through ICU's calendar with the first weekday of the locale or the caller's.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "KivoUI/Charts/AppActivityHeatmap.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::kivo_ui {
namespace {

using Date = platform::foundation::Date;

Date day(double secondsSince1970, double hours = 0) { return Date::fromTimeIntervalSince1970(secondsSince1970 + hours * 3600); }
constexpr double dec31 = 1703980800, jan3 = 1704240000, jan7 = 1704585600, jan14 = 1705190400, jan20 = 1705708800,
                 jan21 = 1705795200, jan25 = 1706140800, jan28 = 1706400000, feb4 = 1707004800, feb10 = 1707523200,
                 mar5 = 1709596800, jan1 = 1704067200, jan8 = 1704672000;

AppActivityHeatmap heatmap(std::vector<AppActivityHeatmapDay> days, Date from, Date to, AppCalendar calendar = AppCalendar("en_US", "UTC"),
                           std::int64_t levels = 5, std::optional<std::vector<Color>> colors = std::nullopt) {
  return AppActivityHeatmap(days, {from, to}, std::move(calendar), 10, 2, levels, std::move(colors), true, true, false, true,
                            ui_core::Text("Less"), ui_core::Text("More"));
}

std::vector<Date> weekStarts(const AppActivityHeatmap& map) {
  std::vector<Date> starts;
  for (const auto& week : map.weeks) {
    EXPECT_EQ(week.size(), 7u);
    starts.push_back(week.front());
  }
  return starts;
}

TEST(Heatmap, WeeksAndMonthLabelsOfARange) {
  platform::async::ScopedMainActor main;
  struct Case {
    const char* what;
    Date from, to;
    std::optional<int> firstWeekday;
    std::vector<Date> starts;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"3 to 20 January, Sunday first", day(jan3, 15), day(jan20, 8), std::nullopt, {day(dec31), day(jan7), day(jan14)}, {"Jan", "", ""}},
      // The middle column holds the first days of February but is labelled by its first visible day.
      {"25 January to 10 February", day(jan25), day(feb10), std::nullopt, {day(jan21), day(jan28), day(feb4)}, {"Jan", "", "Feb"}},
      {"one day", day(jan3, 12), day(jan3, 13), std::nullopt, {day(dec31)}, {"Jan"}},
      {"3 to 20 January, Monday first", day(jan3), day(jan20), 2, {day(jan1), day(jan8), day(jan8 + 7 * 86400)}, {"Jan", "", ""}},
      // A range that is not a date has no weeks at all.
      {"not a date", day(NAN), day(jan3), std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto map = heatmap({}, c.from, c.to, AppCalendar("en_US", "UTC", c.firstWeekday));
    EXPECT_EQ(weekStarts(map), c.starts);
    EXPECT_EQ(map.weekMonthLabels, c.labels);
  }
  const auto map = heatmap({}, day(jan3, 15), day(jan20, 8));
  EXPECT_EQ(map.visibleStartDate, day(jan3));
  EXPECT_EQ(map.visibleEndDate, day(jan20));
  EXPECT_FALSE(map.isVisible(day(dec31 + 2 * 86400)));  // 2 January
  EXPECT_TRUE(map.isVisible(day(jan3)));
  // The locale decides the first weekday when the caller does not: Monday in Germany.
  EXPECT_EQ(AppCalendar("en_US", "UTC").firstWeekday(), 1);
  EXPECT_EQ(AppCalendar("de_DE", "UTC").firstWeekday(), 2);
  EXPECT_EQ(AppCalendar("en_US", "UTC").veryShortStandaloneWeekdaySymbols(), (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
}

TEST(Heatmap, DaysLevelsAndDescriptions) {
  platform::async::ScopedMainActor main;
  // Two records of one day: the later in the list wins; a record outside the range is kept but
  // never shown.
  const auto map = heatmap({{day(jan7, 9), 1, std::nullopt}, {day(jan7, 21), 3, std::string("busy")}, {day(mar5), 2, std::nullopt}},
                           day(jan3), day(jan20));
  ASSERT_NE(map.record(day(jan7)), nullptr);
  EXPECT_EQ(map.record(day(jan7))->level, 3);
  EXPECT_EQ(map.record(day(jan7))->accessibilityLabel, "busy");
  EXPECT_EQ(map.record(day(jan14)), nullptr);

  const KivoDefaultTheme theme;
  const Color p = theme.primary();
  struct Case {
    std::int64_t levelCount;
    std::optional<std::vector<Color>> colors;
    std::vector<std::pair<std::int64_t, Color>> levels;
  };
  const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  const Case cases[] = {
      {5, std::nullopt, {{0, p.withOpacity(0.08)}, {1, p.withOpacity(0.4)}, {2, p.withOpacity(0.6)}, {4, p.withOpacity(1.0)},
                         {12, p.withOpacity(1.0)}, {-3, p.withOpacity(0.08)}}},
      {0, std::nullopt, {{0, p.withOpacity(0.08)}, {1, p.withOpacity(1.0)}, {7, p.withOpacity(1.0)}}},
      {1, std::nullopt, {{1, p.withOpacity(1.0)}}},
      {5, std::vector<Color>{}, {{4, p.withOpacity(1.0)}}},  // an empty list is as none
      {5, std::vector<Color>{red, green, blue}, {{-1, red}, {1, green}, {2, blue}, {9, blue}}},
  };
  for (const Case& c : cases) {
    const auto shown = heatmap({}, day(jan3), day(jan3), AppCalendar("en_US", "UTC"), c.levelCount, c.colors);
    for (const auto& [level, colour] : c.levels) {
      const Color got = shown.levelColor(level, theme);
      EXPECT_NEAR(got.opacity, colour.opacity, 1e-12) << c.levelCount << " levels, level " << level;
      EXPECT_EQ((std::array{got.red, got.green, got.blue}), (std::array{colour.red, colour.green, colour.blue})) << level;
    }
  }
  EXPECT_EQ(heatmap({}, day(jan3), day(jan3), AppCalendar("en_US", "UTC"), 1).levelCount, 2);

  // The built-in text states the level unchanged, in the user's calendar and zone.
  EXPECT_EQ(AppActivityHeatmap::cellAccessibilityLabel(day(mar5, 10), 3), "Activity on March 5, 2024: level 3");
  EXPECT_EQ(AppActivityHeatmap::cellAccessibilityLabel(day(mar5), 12), "Activity on March 5, 2024: level 12");
  EXPECT_EQ(AppActivityHeatmap::cellAccessibilityLabel(day(mar5), -2), "Activity on March 5, 2024: level -2");
}

}  // namespace
}  // namespace kivo::kivo_ui

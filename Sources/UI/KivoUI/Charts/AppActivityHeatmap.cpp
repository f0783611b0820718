/*
 * Lays daily records out as calendar weeks and draws them as coloured squares. The constructor
 * does the date arithmetic and leaves three results for body: the week columns, one month label
 * per column and a map of records by day start. While drawing, body looks up each visible day in
 * that map and passes its level through levelColor, which also colours the legend, so squares and
 * swatches agree. Cells, month labels and weekday initials share the same cell size and spacing;
 * that alone keeps the separate stacks lined up.
 */
#include "KivoUI/Charts/AppActivityHeatmap.hpp"

#include <algorithm>
#include <map>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Charts/ChartDateFormat.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Unicode/LocaleFormatting.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;
using localization_kit::KivoLocalization;

namespace {

constexpr double labelFontSize = 8;
constexpr double legendFontSize = 9;
constexpr double weekdayLabelWidth = 16;
constexpr double monthLabelHeight = 12;
// Both the lookup key and the English wording. cellAccessibilityLabel and body look up this same
// key, so a label asked for directly reads like the one on the drawn cell.
constexpr const char* cellDescriptionKey = "Activity on %@: level %lld";

// The map matches keys by exact double equality, so a date has to be reduced to its day start
// before it is stored or looked up. Noon of a recorded day would find nothing.
double keyOf(platform::foundation::Date dayStart) { return dayStart.timeIntervalSinceReferenceDate(); }

// "Activity on <date>: level <level>" from the looked-up format, filling only its own two
// placeholders (a translation is text, never a printf format).
std::string describe(std::string_view format, platform::foundation::Date date, const std::string& levelText) {
  // The date goes in first, then the level replaces the first "%lld" by plain text search. A
  // translation without that placeholder still works and simply leaves the level out. The 4 below
  // is the placeholder's length.
  const std::string withDate = KivoLocalization::fillingPlaceholders(format, {ChartDateFormat::longDate().format(date)});
  const auto at = withDate.find("%lld");
  if (at == std::string::npos) return withDate;
  return withDate.substr(0, at) + levelText + withDate.substr(at + 4);
}

}  // namespace

// The calendar and level count parameters have names of their own because a parameter hides a
// member of the same name in the body: the code below must read the member calendar, not a
// moved-from argument. At least two levels are kept, so levelColor never divides by zero.
AppActivityHeatmap::AppActivityHeatmap(const std::vector<AppActivityHeatmapDay>& days, DateRange range, AppCalendar calendarIn,
                                       double cellSize, double cellSpacing, std::int64_t levelCountIn,
                                       std::optional<std::vector<Color>> levelColors, bool showsMonthLabels,
                                       bool showsWeekdayLabels, bool scrollsHorizontally, bool showsLegend, AnyView lessLabel,
                                       AnyView moreLabel)
    : calendar(std::move(calendarIn)),
      cellSize(cellSize),
      cellSpacing(cellSpacing),
      levelCount(levelCountIn > 2 ? levelCountIn : 2),
      levelColors(std::move(levelColors)),
      showsMonthLabels(showsMonthLabels),
      showsWeekdayLabels(showsWeekdayLabels),
      scrollsHorizontally(scrollsHorizontally),
      showsLegend(showsLegend),
      lessLabel(std::move(lessLabel)),
      moreLabel(std::move(moreLabel)) {
  // Both bounds become day starts because isVisible compares day starts and includes both ends: a
  // range ending at 15:00 still shows that whole last day. If the calendar gives no answer, the
  // bound is used as it came.
  visibleStartDate = calendar.startOfDay(range.lowerBound).value_or(range.lowerBound);
  visibleEndDate = calendar.startOfDay(range.upperBound).value_or(range.upperBound);

  // Whole weeks from the week of the first day to the week of the last.
  const Date gridStart = calendar.startOfWeek(visibleStartDate).value_or(visibleStartDate);
  const Date lastWeekStart = calendar.startOfWeek(visibleEndDate).value_or(visibleEndDate);
  const auto difference = calendar.days(gridStart, lastWeekStart);
  // Week starts 28 days apart give 28 / 7 + 1 = 5 columns. A reversed range gives a negative
  // difference, which is raised to 0, so one column remains and all its days are blank.
  const std::int64_t weekCount = difference ? std::max<std::int64_t>(*difference / 7, 0) + 1 : 1;
  weeks.reserve(std::size_t(weekCount));
  for (std::int64_t i = 0; i < weekCount; ++i) {
    const auto weekStart = calendar.addingWeeks(gridStart, i);
    // A week the calendar cannot reach is skipped, so weeks may hold fewer than weekCount entries.
    // Later loops therefore go over weeks itself.
    if (!weekStart) continue;
    std::vector<Date> week;
    week.reserve(7);
    for (int j = 0; j < 7; ++j)
      if (const auto day = calendar.addingDays(*weekStart, j)) week.push_back(*day);
    weeks.push_back(std::move(week));
  }

  // A later record of the same day replaces an earlier one.
  daysByDate.reserve(days.size());
  // Records outside the range are stored too but never drawn, since body checks isVisible first. A
  // record whose day start cannot be computed is dropped.
  for (const auto& day : days)
    if (const auto start = calendar.startOfDay(day.date)) daysByDate.insert_or_assign(keyOf(*start), day);

  // A column is labelled with its first visible day's month when that month differs from the one
  // last labelled (the first column with a visible day always is).
  const std::vector<std::string> monthSymbols = calendar.shortMonthSymbols();
  bool first = true;
  std::optional<int> previousMonth;
  weekMonthLabels.reserve(weeks.size());
  for (const auto& week : weeks) {
    // Days before the range are passed over. If the range starts on Wednesday 1 May and the week
    // on Sunday 28 April, the column is labelled May, not April.
    const auto visible = std::find_if(week.begin(), week.end(), [this](Date d) { return isVisible(d); });
    const auto month = visible == week.end() ? std::nullopt : calendar.month(*visible);
    if (!month) {
      // Every week adds exactly one entry, empty if need be, because body places the labels by
      // position over the columns.
      weekMonthLabels.emplace_back();
      continue;
    }
    const bool labelled = first || month != previousMonth;
    const int index = *month - 1;
    // The month number counts from 1 and the symbols from 0. A month with no symbol gets an empty
    // label, as does every month when the symbol list is empty.
    weekMonthLabels.push_back(labelled && index >= 0 && index < int(monthSymbols.size()) ? monthSymbols[std::size_t(index)] : "");
    first = false;
    previousMonth = month;
  }
}

// A non-empty colour list decides alone and levelCount is ignored. Otherwise the accent's opacity
// rises evenly from 0.2 upwards: with 5 levels, level 1 gives 1 * 0.8 / 4 + 0.2 = 0.4 and level 4
// gives 1.0. Level 0 stands apart at 0.08, and levels above the top draw as the top one.
Color AppActivityHeatmap::levelColor(std::int64_t level, const KivoUITheme& theme) const {
  const std::int64_t clamped = std::max<std::int64_t>(level, 0);
  if (levelColors && !levelColors->empty())
    return (*levelColors)[std::size_t(std::min<std::int64_t>(clamped, std::int64_t(levelColors->size()) - 1))];
  const std::int64_t top = std::min(clamped, levelCount - 1);
  const double opacity = top == 0 ? 0.08 : (double(top) * 0.8) / double(levelCount - 1) + 0.2;
  return theme.primary().withOpacity(opacity);
}

std::string AppActivityHeatmap::cellAccessibilityLabel(Date date, std::int64_t level) {
  return describe(localizedUIString(cellDescriptionKey), date, platform::unicode::integerText(level));
}

// The pointer leads into daysByDate, so it is good only while this value lives and the map is
// unchanged.
const AppActivityHeatmapDay* AppActivityHeatmap::record(Date dayStart) const {
  const auto found = daysByDate.find(keyOf(dayStart));
  return found == daysByDate.end() ? nullptr : &found->second;
}

AnyView AppActivityHeatmap::body(ViewContext& context) const {
  const KivoTheme shown = observeTheme(context);
  const KivoUITheme& palette = *shown.wrappedValue();
  const Color labelColor = palette.textTertiary();
  // The corner radius is a fifth of the cell but at least 1: a cell of 10 gets 2, a cell of 4 gets
  // 1 instead of 0.8.
  const auto cellShape = ShapeOutline::roundedRectangle(std::max(cellSize * 0.2, 1.0));

  // The description's format is looked up once, and each distinct level is written once.
  const std::string format = localizedUIString(cellDescriptionKey);
  std::map<std::int64_t, std::string> levelTexts;
  // Returning a reference is sound because std::map does not move its entries when others are
  // added.
  auto levelText = [&](std::int64_t level) -> const std::string& {
    auto found = levelTexts.find(level);
    if (found == levelTexts.end()) found = levelTexts.emplace(level, platform::unicode::integerText(level)).first;
    return found->second;
  };

  // Grid dates are day starts already (the week start plus whole days), so each is its own key.
  auto dayCell = [&](Date day) -> AnyView {
    // A day outside the range still takes up a full cell. Without it the days below would slide up
    // and no longer match their weekday initials.
    if (!isVisible(day)) return Rectangle(clearColor).frame(cellSize, cellSize).accessibilityHidden();
    const AppActivityHeatmapDay* found = record(day);
    const std::int64_t level = found ? found->level : 0;
    // A day without a record counts as level 0 and is still described. The record's own text wins
    // over the built-in one, even when it is empty.
    std::string label = found && found->accessibilityLabel ? *found->accessibilityLabel
                                                            : describe(format, found ? found->date : day, levelText(level));
    // The tooltip gets the text before it is moved away: the object a method is called on is
    // evaluated before the call's arguments.
    return Shape(cellShape, Paint(levelColor(level, palette))).frame(cellSize, cellSize).help(label).accessibilityLabel(std::move(label));
  };

  // Seven cells and the six gaps between them: with cells of 10 and gaps of 2 that is 82.
  const double columnHeight = 7 * cellSize + 6 * cellSpacing;
  std::vector<AnyView> columns;
  columns.reserve(weeks.size());
  for (const auto& week : weeks) {
    std::vector<AnyView> cells;
    cells.reserve(week.size());
    for (Date day : week) cells.push_back(dayCell(day));
    // The column's size is known: a fixed frame spares the row from measuring each column's stack
    // under every proposal it tries.
    columns.push_back(VStack(std::move(cells), {.alignment = HorizontalAlignment::center, .spacing = cellSpacing})
                          .frame(cellSize, columnHeight, Alignment::top()));
  }
  std::vector<AnyView> weeksArea;
  // Each month label is framed one cell wide, however long its text, so label and column positions
  // advance by the same step.
  if (showsMonthLabels) {
    std::vector<AnyView> labels;
    labels.reserve(weekMonthLabels.size());
    for (const auto& text : weekMonthLabels)
      labels.push_back(Text(text)
                           .font(Font::system(labelFontSize, FontWeight::regular))
                           .foregroundColor(labelColor)
                           .lineLimit(1)
                           .frame(cellSize, monthLabelHeight, Alignment::leading()));
    weeksArea.push_back(HStack(std::move(labels), {.alignment = VerticalAlignment::firstTextBaseline, .spacing = cellSpacing}));
  }
  weeksArea.push_back(HStack(std::move(columns), {.alignment = VerticalAlignment::top, .spacing = cellSpacing}));

  std::vector<AnyView> row;
  if (showsWeekdayLabels) {
    std::vector<AnyView> weekdayColumn;
    // A blank corner as high as the month labels pushes the initials down to the first row of
    // cells. Without it they would sit one label height and one gap too high.
    if (showsMonthLabels) weekdayColumn.push_back(Rectangle(clearColor).frame(weekdayLabelWidth, monthLabelHeight));
    const auto symbols = calendar.veryShortStandaloneWeekdaySymbols();
    for (int r = 0; r < 7; ++r) {
      // Weekday numbers start at 1 for Sunday, symbols at 0. With Monday first (2), row 0 reads
      // symbol 1 and row 6 reads (2 - 1 + 6) % 7 = 0, Sunday.
      const auto index = std::size_t((calendar.firstWeekday() - 1 + r) % 7);
      weekdayColumn.push_back(Text(index < symbols.size() ? symbols[index] : "")
                                  .font(Font::system(labelFontSize, FontWeight::regular))
                                  .foregroundColor(labelColor)
                                  .frame(weekdayLabelWidth, cellSize, Alignment::trailing()));
    }
    row.push_back(VStack(std::move(weekdayColumn), {.alignment = HorizontalAlignment::trailing, .spacing = cellSpacing}));
  }
  row.push_back(VStack(std::move(weeksArea), {.alignment = HorizontalAlignment::leading, .spacing = cellSpacing}));
  AnyView grid = HStack(std::move(row), {.alignment = VerticalAlignment::top, .spacing = cellSpacing});
  // Only the grid and its labels are wrapped. The legend is added to the outer stack afterwards
  // and so stays put while the weeks scroll.
  if (scrollsHorizontally) grid = ScrollView(grid, {true, false}, false);

  std::vector<AnyView> stack{grid};
  if (showsLegend) {
    // One swatch per colour that levelColor can return: the list's length when it decides, else
    // the level count.
    const std::size_t swatches = levelColors && !levelColors->empty() ? levelColors->size() : std::size_t(levelCount);
    std::vector<AnyView> legend{lessLabel};
    for (std::size_t k = 0; k < swatches; ++k)
      legend.push_back(Shape(cellShape, Paint(levelColor(std::int64_t(k), palette))).frame(cellSize, cellSize).accessibilityHidden());
    legend.push_back(moreLabel);
    stack.push_back(HStack(std::move(legend), {.alignment = VerticalAlignment::center, .spacing = cellSpacing})
                        .font(Font::system(legendFontSize, FontWeight::regular))
                        .foregroundColor(labelColor));
  }
  return VStack(std::move(stack), {.alignment = HorizontalAlignment::leading, .spacing = cellSpacing})
      .accessibilityElement(AccessibilityChildBehavior::contain);
}

}  // namespace kivo::kivo_ui

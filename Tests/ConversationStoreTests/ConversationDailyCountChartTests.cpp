// The daily conversation count chart: one chart point per day of the series (zero days included),
// the count under the pointer in the user's number format, and nothing of its own for an empty
// series.

#include <gtest/gtest.h>

#include <cstdlib>

#include "KivoUI/Charts/AppLineChart.hpp"
#include "PluginConversationManager/ConversationDailyCountChart.hpp"

namespace kivo::plugin_conversation_manager {
namespace {

using platform::foundation::Date;
using provider_conversation::ConversationDailyCountPoint;

TEST(ConversationDailyCountChart, EveryDayIsAPointDrawnWithMarkersAndCornerDates) {
  const Date first = Date::fromTimeIntervalSince1970(1709769600);
  ConversationDailyCountChart chart;
  for (int day = 0; day < 14; ++day) chart.series.points.push_back({first + 86400.0 * day, day == 3 ? 3 : day == 9 ? 1234 : 0});
  const kivo_ui::AppLineChart line = chart.lineChart();
  ASSERT_EQ(line.points.size(), 14u);
  EXPECT_EQ(line.points[3].id, first + 86400.0 * 3);
  EXPECT_EQ(line.points[3].value, 3.0);
  EXPECT_EQ(line.points[0].value, 0.0);  // a day without conversations is a point of 0
  EXPECT_EQ(line.accessibilityLabel, "Daily conversation count chart");
  EXPECT_EQ(line.pointStyle, kivo_ui::AppLineChartPointStyle::always);
  EXPECT_FALSE(line.fixedPointSpacing || line.maximumVisiblePoints || line.showsArea || line.showsAxisTicks);
  EXPECT_TRUE(line.showsDateLabels);

  // The value under the pointer is written as the user's locale writes numbers.
  const char* saved = std::getenv("LC_ALL");
  const std::string previous = saved ? saved : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(line.valueLabel(3), "3");
  EXPECT_EQ(line.valueLabel(1234), "1.234");
  if (saved) setenv("LC_ALL", previous.c_str(), 1);
  else unsetenv("LC_ALL");

  EXPECT_TRUE(ConversationDailyCountChart{}.lineChart().points.empty());
}

}  // namespace
}  // namespace kivo::plugin_conversation_manager

#include "PluginConversationManager/ConversationDailyCountChart.hpp"

#include "KivoUI/Charts/AppLineChart.hpp"
#include "Platform/Unicode/LocaleFormatting.hpp"

namespace kivo::plugin_conversation_manager {

kivo_ui::AppLineChart ConversationDailyCountChart::lineChart() const {
  std::vector<kivo_ui::AppLineChartPoint> points;
  points.reserve(series.points.size());
  for (const auto& point : series.points) points.emplace_back(point.day, double(point.count));
  return kivo_ui::AppLineChart(
      std::move(points), "Daily conversation count chart",
      // The number as the user's locale writes it (LC_NUMERIC): grouping, decimal mark, up to six
      // fraction digits.
      [](double value) { return platform::unicode::numberText(value, 6); }, std::nullopt, kivo_ui::AppLineChartPointStyle::always,
      std::nullopt, {}, kivo_ui::AppLineChartAxisStyle::date(), /*showsAxisTicks=*/false, /*showsDateLabels=*/true,
      /*showsArea=*/false);
}

ui_core::AnyView ConversationDailyCountChart::body() const { return lineChart(); }

}  // namespace kivo::plugin_conversation_manager

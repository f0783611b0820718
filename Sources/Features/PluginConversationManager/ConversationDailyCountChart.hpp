#pragma once

#include "KivoUICore/AnyView.hpp"
#include "ProviderConversation/ConversationDailyCountSeries.hpp"

namespace kivo::kivo_ui {
struct AppLineChart;
}

namespace kivo::plugin_conversation_manager {

// How many conversations were created on each day of the series (the settings page gives it the
// last 14, today last), as the view library's line chart: a marker on every day, the first and
// last dates in the corners, the count under the pointer in the user's number format. Days
// without conversations are points of 0, not gaps; an empty series draws an empty chart.
struct ConversationDailyCountChart {
  provider_conversation::ConversationDailyCountSeries series;

  // The line chart the body shows.
  kivo_ui::AppLineChart lineChart() const;

  bool operator==(const ConversationDailyCountChart&) const = default;
  ui_core::AnyView body() const;
};

}  // namespace kivo::plugin_conversation_manager

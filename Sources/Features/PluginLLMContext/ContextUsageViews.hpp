#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUICore/AnyView.hpp"
#include "PluginLLMContext/ContextUsageHistory.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_llm_context {

// A circular gauge of the tokens in use against a limit: a track, an arc from the top that fills
// with the share in use (the theme's primary colour, warning from 75 %, red from 90 %) and a short
// text in the middle. One accessibility element.
struct ContextUsageRing {
  enum class Tint { textSecondary, primary, warning, red };

  std::optional<std::int64_t> usedTokens;
  std::int64_t limitTokens = 0;
  std::string centerText;
  double diameter = 72;
  double lineWidth = 7;

  // used ÷ limit capped at 1; 0 without a positive count or limit.
  double fillFraction() const;
  Tint tint() const;
  std::string accessibilityText() const;

  bool operator==(const ContextUsageRing&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The usage history as a titled line chart, one point per request and a warning guide per
// compaction, with the smallest and largest figure below it and a note when some points are
// local estimates.
struct ContextUsageTrendView {
  ContextUsageHistory history;

  static constexpr std::int64_t maximumVisiblePoints = 150;
  static constexpr double chartHeight = 118;

  kivo_ui::AppLineChart chart() const;

  bool operator==(const ContextUsageTrendView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_llm_context

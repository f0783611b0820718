#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PluginLLMProviderMiniMax/TokenPlanRecords.hpp"

namespace kivo::plugin_llm_provider_minimax {

// The colours the quota views use: the theme's roles, and the platform's primary foreground.
enum class TokenPlanColor { primary, textSecondary, success, warning, error };

enum class TokenPlanQuotaUnit { percent, calls };

// The header of one plan's block.
struct TokenPlanPlanHeader {
  std::string_view symbol;  // "cpu", "film", "square.dashed"
  std::string_view label;   // key: "General Model", "Video Model", "Unknown Model"

  friend bool operator==(const TokenPlanPlanHeader&, const TokenPlanPlanHeader&) = default;
};

// One period (the current interval or the week) of a plan, before it becomes a card.
struct TokenPlanPeriodDisplay {
  std::string title;  // key: "5-Hour Window", "Current Interval", "Weekly Quota"
  TokenPlanMetric metric = TokenPlanMetric::percent;
  std::int64_t percent = 0;
  std::string statusKey;  // "Normal", "Exhausted", "Quota unavailable"
  bool isNormal = false;
  std::int64_t usage = 0;
  std::int64_t total = 0;
  std::int64_t remainingCount = 0;
  std::string timeRangeText;
  std::optional<std::string> resetText;  // localised "Resets in %@"

  friend bool operator==(const TokenPlanPeriodDisplay&, const TokenPlanPeriodDisplay&) = default;
};

// What one quota card shows.
struct TokenPlanQuotaCardModel {
  std::string title;
  std::string headline;
  TokenPlanQuotaUnit unit = TokenPlanQuotaUnit::percent;
  TokenPlanColor tint = TokenPlanColor::success;
  std::string statusText;
  TokenPlanColor statusColor = TokenPlanColor::success;  // the dot and the status text
  bool isNormal = false;
  std::optional<double> progressRatio;
  std::string timeRangeText;
  std::string usageText;
  std::optional<std::string> resetText;

  friend bool operator==(const TokenPlanQuotaCardModel&, const TokenPlanQuotaCardModel&) = default;
};

// The pure rules of the quota chip and its popover: which plan is which, what each card shows and
// in which colour. The drawing is the view library's.
struct TokenPlanDisplayRules {
  TokenPlanDisplayRules() = delete;

  // By the whole lower-cased name: "general" → percent, "video" → count, anything else none.
  static std::optional<TokenPlanMetric> planMetric(const TokenPlanData& plan);
  static TokenPlanPlanHeader header(std::optional<TokenPlanMetric> metric);
  static TokenPlanPeriodDisplay intervalDisplay(const TokenPlanData& plan);
  static TokenPlanPeriodDisplay weeklyDisplay(const TokenPlanData& plan);
  static TokenPlanQuotaCardModel card(const TokenPlanPeriodDisplay& display);
  // Not normal: error; else success for no ratio or ≥ 0.5, warning for ≥ 0.2, error below.
  static TokenPlanColor tint(bool isNormal, std::optional<double> ratio);
  // authError: error; unavailable: warning; loading: primary; success: by the smallest remaining
  // fraction of all plans (primary when there is none), with the thresholds of `tint`.
  static TokenPlanColor chipColor(const TokenPlanStatus& status);
  // The chip's text: "Loading..." while loading or when the view model gives no text.
  static std::string chipText(const TokenPlanStatus& status, const std::optional<std::string>& toolbarText);
  // Whether the chip is a button (it is not while loading).
  static bool chipIsClickable(const TokenPlanStatus& status);
};

}  // namespace kivo::plugin_llm_provider_minimax

/*
 * Maps quota records to what the chip and the cards show, without keeping any state. A plan's name
 * gives its metric; intervalDisplay and weeklyDisplay gather one period's fields into a common
 * form, and card turns that into localised texts, a ratio and colours. The chip takes a shorter
 * path, from the status and the smallest remaining fraction straight to a colour. Titles and
 * header labels leave here as localisation keys, while the status, usage and reset texts on a card
 * are already localised.
 */
#include "PluginLLMProviderMiniMax/TokenPlanDisplayRules.hpp"

#include <algorithm>

#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::plugin_llm_provider_minimax {

namespace {

// Both bounds belong to the better colour: 0.5 is success, 0.49 and 0.2 are warning, 0.19 is
// error.
TokenPlanColor byRatio(double ratio) {
  if (ratio >= 0.5) return TokenPlanColor::success;
  if (ratio >= 0.2) return TokenPlanColor::warning;
  return TokenPlanColor::error;
}

std::optional<std::string> resetTextOf(const std::optional<TokenPlanData::Reset>& reset) {
  if (!reset) return std::nullopt;
  // The second part of a reset is the duration text; the first, the end time, is not used here.
  return MiniMaxLocalization::format("Resets in %@", {reset->second});
}

// The fields of one period of a plan.
struct Period {
  // Callers fill this by position and all fields share one type, so a changed order would compile
  // and silently mix up the values.
  std::int64_t percent, statusCode, usage, total, start, end;
};

TokenPlanPeriodDisplay periodDisplay(std::string title, TokenPlanMetric metric, const Period& period,
                                     const std::optional<TokenPlanData::Reset>& reset) {
  TokenPlanPeriodDisplay display;
  display.title = std::move(title);
  display.metric = metric;
  display.percent = period.percent;
  display.isNormal = period.statusCode == 1;
  // Codes other than 1 and 2 all count as unavailable, and only 1 is normal.
  display.statusKey = period.statusCode == 1 ? "Normal" : period.statusCode == 2 ? "Exhausted" : "Quota unavailable";
  display.usage = period.usage;
  display.total = period.total;
  display.remainingCount = TokenPlanData::remainingCount(period.total, period.usage);
  display.timeRangeText = TokenPlanData::timeRangeText(period.start, period.end);
  display.resetText = resetTextOf(reset);
  return display;
}

}  // namespace

std::optional<TokenPlanMetric> TokenPlanDisplayRules::planMetric(const TokenPlanData& plan) {
  // The whole name has to match here, whereas TokenPlanData::summaryText accepts a name that
  // merely contains the word.
  const auto name = platform::unicode::lowercased(plan.modelName);
  if (name == "general") return TokenPlanMetric::percent;
  if (name == "video") return TokenPlanMetric::count;
  return std::nullopt;
}

TokenPlanPlanHeader TokenPlanDisplayRules::header(std::optional<TokenPlanMetric> metric) {
  if (metric == TokenPlanMetric::percent) return {"cpu", "General Model"};
  if (metric == TokenPlanMetric::count) return {"film", "Video Model"};
  return {"square.dashed", "Unknown Model"};
}

TokenPlanPeriodDisplay TokenPlanDisplayRules::intervalDisplay(const TokenPlanData& plan) {
  const auto metric = planMetric(plan);
  // A plan with an unknown name gets the neutral title and is shown as a percentage.
  return periodDisplay(metric ? "5-Hour Window" : "Current Interval", metric.value_or(TokenPlanMetric::percent),
                       {plan.remainingPercent, plan.intervalStatus, plan.intervalUsage, plan.intervalTotal,
                        plan.startTime, plan.endTime},
                       plan.intervalReset());
}

TokenPlanPeriodDisplay TokenPlanDisplayRules::weeklyDisplay(const TokenPlanData& plan) {
  // The week is shown as a percentage for every plan, including a video plan whose interval is
  // counted in calls.
  return periodDisplay("Weekly Quota", TokenPlanMetric::percent,
                       {plan.weeklyRemainingPercent, plan.weeklyStatus, plan.weeklyUsage, plan.weeklyTotal,
                        plan.weeklyStartTime, plan.weeklyEndTime},
                       plan.weeklyReset());
}

TokenPlanQuotaCardModel TokenPlanDisplayRules::card(const TokenPlanPeriodDisplay& display) {
  TokenPlanQuotaCardModel card;
  if (display.metric == TokenPlanMetric::percent) {
    card.headline = std::to_string(display.percent);
    card.unit = TokenPlanQuotaUnit::percent;
    card.progressRatio = static_cast<double>(display.percent) / 100;
  } else {
    card.headline = std::to_string(display.remainingCount);
    card.unit = TokenPlanQuotaUnit::calls;
    // With a total below 1 there is nothing to divide by, so the ratio stays empty and a normal
    // period is tinted success. With total 50 and usage 20, 30 calls remain and the ratio is 0.6.
    if (display.total >= 1) {
      card.progressRatio = static_cast<double>(display.remainingCount) / static_cast<double>(display.total);
    }
  }
  card.title = display.title;
  card.isNormal = display.isNormal;
  card.timeRangeText = display.timeRangeText;
  card.resetText = display.resetText;
  card.statusText = MiniMaxLocalization::string(display.statusKey);
  card.usageText = TokenPlanData::usageText(display.usage, display.total);
  // Needs progressRatio, so it comes after the branch above. The tint follows the amount left,
  // while statusColor follows the status alone.
  card.tint = tint(display.isNormal, card.progressRatio);
  card.statusColor = display.isNormal ? TokenPlanColor::success : TokenPlanColor::error;
  return card;
}

TokenPlanColor TokenPlanDisplayRules::tint(bool isNormal, std::optional<double> ratio) {
  if (!isNormal) return TokenPlanColor::error;
  if (!ratio) return TokenPlanColor::success;
  return byRatio(*ratio);
}

TokenPlanColor TokenPlanDisplayRules::chipColor(const TokenPlanStatus& status) {
  switch (status.kind) {
    case TokenPlanStatus::Kind::authError:
      return TokenPlanColor::error;
    case TokenPlanStatus::Kind::unavailable:
      return TokenPlanColor::warning;
    case TokenPlanStatus::Kind::loading:
      return TokenPlanColor::primary;
    case TokenPlanStatus::Kind::success:
      break;
  }
  // The tightest limit decides: a plan with 80% of its interval and 15% of its week left gives
  // 0.15, hence error. Each plan adds at least its weekly fraction, so this stays empty only when
  // there are no plans.
  std::optional<double> smallest;
  for (const auto& plan : status.plans) {
    for (double fraction : plan.remainingFractions(planMetric(plan))) {
      if (!smallest || fraction < *smallest) smallest = fraction;
    }
  }
  if (!smallest) return TokenPlanColor::primary;
  return byRatio(*smallest);
}

std::string TokenPlanDisplayRules::chipText(const TokenPlanStatus& status,
                                            const std::optional<std::string>& toolbarText) {
  // A missing text reads as loading for any status, but chipIsClickable looks at the status alone.
  if (status.kind == TokenPlanStatus::Kind::loading || !toolbarText) return MiniMaxLocalization::string("Loading...");
  return *toolbarText;
}

bool TokenPlanDisplayRules::chipIsClickable(const TokenPlanStatus& status) {
  return status.kind != TokenPlanStatus::Kind::loading;
}

}  // namespace kivo::plugin_llm_provider_minimax

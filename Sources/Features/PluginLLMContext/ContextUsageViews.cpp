/*
 * Draws token usage in two forms: a ring for the current share of a limit, and a trend chart for a
 * conversation's past requests. The ring's fraction, tint and spoken text are derived separately
 * from the same two numbers, and one shared check decides whether those numbers are usable, so the
 * three cannot disagree. The trend view turns samples into chart points and compactions into
 * guides, then adds figures computed from the same samples. Both read the theme through the view
 * context when their body is built.
 */
#include "PluginLLMContext/ContextUsageViews.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KitLLM/Records/TokenCountText.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginLLMContext/ContextLocalization.hpp"
#include "PluginLLMContext/ContextToolbarData.hpp"

namespace kivo::plugin_llm_context {

using namespace ui_core;

namespace {

// Requiring a limit of at least 1 also keeps the divisions below away from zero.
bool counts(const std::optional<std::int64_t>& used, std::int64_t limit) { return used && *used >= 1 && limit >= 1; }

}  // namespace

double ContextUsageRing::fillFraction() const {
  if (!counts(usedTokens, limitTokens)) return 0;
  // 50,000 of 200,000 gives 0.25; 250,000 of 200,000 would give 1.25 and is capped at a full
  // circle.
  return std::min(1.0, static_cast<double>(*usedTokens) / static_cast<double>(limitTokens));
}

ContextUsageRing::Tint ContextUsageRing::tint() const {
  if (!counts(usedTokens, limitTokens)) return Tint::textSecondary;
  // The ratio is not capped here, since anything over the limit is red anyway. Both thresholds are
  // inclusive: 150 of 200 is already a warning and 180 of 200 is red.
  const double ratio = static_cast<double>(*usedTokens) / static_cast<double>(limitTokens);
  return ratio >= 0.9 ? Tint::red : ratio >= 0.75 ? Tint::warning : Tint::primary;
}

// The body hides its children from accessibility, so this text has to carry the centre text as
// well as the count. The estimate is added only when the count and limit are usable.
std::string ContextUsageRing::accessibilityText() const {
  std::string text = localized("Context Window", "上下文窗口") + " " + centerText;
  if (counts(usedTokens, limitTokens)) {
    text += ", " + kivo_ui::detail::fillFormat(localized("Estimated input: %@ tokens", "估算输入：%@ tokens"),
                                               {kiloTokenCount(*usedTokens)});
  }
  return text;
}

AnyView ContextUsageRing::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  // The secondary colour is just the starting value: that tint occurs exactly when the fraction is
  // 0, and then no arc is drawn.
  Color color = theme->textSecondary();
  switch (tint()) {
    case Tint::primary:
      color = theme->primary();
      break;
    case Tint::warning:
      color = theme->warning();
      break;
    case Tint::red:
      color = kivo_ui::detail::platformColor(context, kivo_ui::detail::redColor());
      break;
    case Tint::textSecondary:
      break;
  }
  // At 0 an empty view takes the arc's place and just the track shows. Otherwise a change of
  // either the fraction or the colour is eased over 0.3 seconds.
  const double fraction = fillFraction();
  const auto easing = Animation::easeInOut(0.3);
  AnyView arc = fraction > 0 ? Shape(ShapeOutline::arc(fraction), std::nullopt, Paint(color),
                                     StrokeStyle{lineWidth, LineCap::round})
                                   .animation(easing, fraction)
                                   .animation(easing, color)
                             : AnyView();
  // The side padding keeps the text clear of the stroke: with the default sizes it is 9 on each
  // side, leaving 54 of the 72 for the text, which may shrink from 15 to 9 points before it no
  // longer fits.
  return ZStack({Shape(ShapeOutline::circle(), std::nullopt, Paint(theme->divider()),
                       StrokeStyle{lineWidth, LineCap::butt}),
                 std::move(arc),
                 Text(centerText)
                     .font(Font::system(15, FontWeight::bold).monospacedDigit())
                     .foregroundColor(theme->textPrimary())
                     .lineLimit(1)
                     .minimumScaleFactor(0.6)
                     .padding(EdgeInsets{0, lineWidth + 2, 0, lineWidth + 2})})
      .frame(diameter, diameter)
      .accessibilityElement(AccessibilityChildBehavior::ignore)
      .accessibilityLabel(accessibilityText());
}

// Each sample must become one point, in order, because a guide refers to its place by sample
// index; filtering or reordering the points would shift the guides.
kivo_ui::AppLineChart ContextUsageTrendView::chart() const {
  std::vector<kivo_ui::AppLineChartPoint> points;
  points.reserve(history.samples.size());
  for (const auto& sample : history.samples) points.emplace_back(sample.date, static_cast<double>(sample.tokens));
  std::vector<kivo_ui::AppLineChartGuide> guides;
  guides.reserve(history.compactionMarkers.size());
  for (const auto& marker : history.compactionMarkers)
    guides.push_back({marker.id.uuidString(), marker.afterSampleIndex, kivo_ui::AppLineChartGuideStyle::warning});
  auto valueLabel = [](double value) {
    // Truncated to a whole number; a value outside the integer range saturates.
    const double whole = std::trunc(value);
    // Converting a double outside the int64 range is undefined behaviour, so the bounds sit just
    // inside the limits of about ±9.22e18.
    const std::int64_t tokens = whole >= 9.2e18    ? INT64_MAX
                                : whole <= -9.2e18 ? INT64_MIN
                                                   : static_cast<std::int64_t>(whole);
    return kit_llm::tokenCountText(tokens);
  };
  return kivo_ui::AppLineChart(std::move(points), localized("Context usage trend", "上下文使用趋势"),
                               std::move(valueLabel), maximumVisiblePoints, kivo_ui::AppLineChartPointStyle::automatic,
                               std::nullopt, std::move(guides), kivo_ui::AppLineChartAxisStyle::index(), true, false,
                               false);
}

AnyView ContextUsageTrendView::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  const Font caption = Font::system(TextStyle::caption);
  std::vector<AnyView> rows{Text(localized("Context usage trend", "上下文使用趋势"))
                                .font(Font::system(TextStyle::subheadline, FontWeight::semibold))};
  // Without samples the chart is left out altogether, even if the history holds compaction
  // markers.
  if (history.samples.empty()) {
    rows.push_back(kivo_ui::detail::fillWidth(Text(localized("No usage history yet", "暂无使用历史"))
                                                  .font(caption)
                                                  .foregroundColor(theme->textSecondary()))
                       .padding(EdgeInsets{8, 0, 8, 0}));
  } else {
    // The branch guarantees a first sample to start from. The extremes cover the whole history,
    // not just the number of points the chart is told to show, and a single estimated sample is
    // enough for the note below.
    std::int64_t smallest = history.samples.front().tokens, largest = smallest;
    bool estimated = false;
    for (const auto& sample : history.samples) {
      smallest = std::min(smallest, sample.tokens);
      largest = std::max(largest, sample.tokens);
      estimated = estimated || sample.isEstimated;
    }
    auto figure = [&](std::string label, std::int64_t tokens) {
      return HStack({Text(std::move(label)).foregroundColor(theme->textSecondary()),
                     Text(kit_llm::tokenCountText(tokens))
                         .font(caption.monospacedDigit())
                         .foregroundColor(theme->textPrimary())},
                    {.spacing = 3});
    };
    rows.push_back(AnyView(chart()).frame(std::nullopt, chartHeight));
    rows.push_back(
        HStack({figure(localized("Min", "最小"), smallest), Spacer(), figure(localized("Max", "最大"), largest)})
            .font(caption));
    if (estimated) {
      rows.push_back(
          HStack({Symbol("exclamationmark.circle").font(Font::system(10, FontWeight::regular)),
                  Text(localized("Some points are estimated locally because the provider did not report usage.",
                                 "部分点由本地估算，因为供应商未上报用量。"))
                      .fixedSize(false, true)},
                 {.spacing = 4})
              .font(caption)
              .foregroundColor(theme->textSecondary()));
    }
  }
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 10});
}

}  // namespace kivo::plugin_llm_context

/*
 * Turns one stored compaction message into a timeline row of the popover. The body asks each text
 * helper for one line, and the helpers read the message's own fields or the metadata entries keyed
 * by MessageTimelineEvent constants. Two helpers return no text when their data is absent and the
 * body then leaves the line out, while a missing model or count in the other lines shows as
 * unknown. The accessibility label is built from the same helpers, so the spoken and the visible
 * lines stay alike. Nothing here changes the message.
 */
#include "PluginLLMContext/CompactionTimelineRow.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "KivoUI/Charts/ChartDateFormat.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginLLMContext/ContextLocalization.hpp"

namespace kivo::plugin_llm_context {

using provider_message::MessageTimelineEvent;
using namespace ui_core;
namespace typography = kivo_ui::AppTypography;

namespace {

// Absent and empty are different results: a missing key gives nullopt, a stored empty string comes
// back as an empty string. summaryModelText relies on this and tests for both.
std::optional<std::string> metadataText(const provider_message::Message& message, std::string_view key) {
  const auto found = message.metadata.find(std::string(key));
  if (found == message.metadata.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int64_t> metadataInteger(const provider_message::Message& message, std::string_view key) {
  return MessageTimelineEvent::integerMetadata(key, message);
}

// Rounds through printf, so 12.345 with "K" becomes "12.3K". The largest 64-bit count divided by a
// million has 13 digits before the point, so 48 bytes hold any value formatTokens passes.
std::string oneDecimal(double value, const char* unit) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.1f%s", value, unit);
  return buffer;
}

std::string unknownModel() { return localized("Unknown model", "未知模型"); }

}  // namespace

std::string CompactionTimelineRow::formatTokens(std::optional<std::int64_t> tokens) {
  if (!tokens) return localized("Unknown", "未知");
  if (*tokens < 1000) return std::to_string(*tokens);
  if (*tokens < 1000000) return oneDecimal(static_cast<double>(*tokens) / 1000.0, "K");
  return oneDecimal(static_cast<double>(*tokens) / 1000000.0, "M");
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a reason is added. The legacy case, and any value outside the enumerators, falls through to the
// text after the switch.
std::string CompactionTimelineRow::reasonTitle(Reason reason) {
  switch (reason) {
    case Reason::hardThreshold:
      return localized("Threshold", "达到阈值");
    case Reason::emergency:
      return localized("Emergency", "紧急");
    case Reason::contextLimitRetry:
      return localized("Retry", "超限重试");
    case Reason::legacy:
      break;
  }
  return localized("Legacy", "历史记录");
}

std::string CompactionTimelineRow::explanation(Reason reason) {
  switch (reason) {
    case Reason::hardThreshold:
      return localized("The input budget reached the hard threshold.", "输入预算达到硬阈值后进行了压缩。");
    case Reason::emergency:
      return localized("An emergency compaction was requested to keep the next request safe.",
                       "为保证下一次请求安全，执行了紧急压缩。");
    case Reason::contextLimitRetry:
      return localized("The provider rejected the context size, so Kivo compacted and retried.",
                       "供应商返回上下文长度超限，Kivo 压缩后重新尝试。");
    case Reason::legacy:
      break;
  }
  return localized("This record was created before detailed compaction information was saved.",
                   "这条记录创建于详细压缩信息保存之前。");
}

std::string CompactionTimelineRow::dateText() const {
  return kivo_ui::ChartDateFormat::readout().format(message.createdAt);
}

// An empty provider id counts as absent, so the line never starts with a bare separator. Provider
// "p" and model "m" give "p · m"; without the provider the result is "m".
std::string CompactionTimelineRow::modelText() const {
  const std::string model = message.modelName.value_or(unknownModel());
  if (message.providerID && !message.providerID->empty()) return *message.providerID + " · " + model;
  return model;
}

// The real window wins over the effective one. A window of 200000 with a budget of 180000 reads
// "Context window 200.0K · input budget 180.0K". With only an effective window of 128000 it reads
// "128.0K fallback", and the budget follows only if it was recorded.
std::string CompactionTimelineRow::windowText() const {
  const auto window = metadataInteger(message, MessageTimelineEvent::contextCompactionContextWindowTokensKey);
  const auto effective = metadataInteger(message, MessageTimelineEvent::contextCompactionEffectiveWindowTokensKey);
  const auto budget = metadataInteger(message, MessageTimelineEvent::contextCompactionInputTokenLimitKey);
  const std::string budgetPart = " · " + localized("input budget", "输入预算") + " " + formatTokens(budget);
  if (window) return localized("Context window", "上下文窗口") + " " + formatTokens(window) + budgetPart;
  const std::string shown =
      effective ? formatTokens(effective) + " fallback" : localized("Unknown context window", "上下文窗口未知");
  return budget ? shown + budgetPart : shown;
}

// Each side is formatted by itself, so one missing estimate shows as unknown while the other keeps
// its figure: 150000 before and 42000 after give "150.0K → 42.0K tokens".
std::string CompactionTimelineRow::estimateText() const {
  return formatTokens(metadataInteger(message, MessageTimelineEvent::contextCompactionOriginalEstimateKey)) + " → " +
         formatTokens(metadataInteger(message, MessageTimelineEvent::contextCompactionCompactedEstimateKey)) +
         " tokens";
}

// Returns nothing only when both keys are missing. A provider alone still gives a line, with the
// unknown-model text standing in for the name.
std::optional<std::string> CompactionTimelineRow::summaryModelText() const {
  const auto provider = metadataText(message, MessageTimelineEvent::contextCompactionSummaryProviderIDKey);
  const auto model = metadataText(message, MessageTimelineEvent::contextCompactionSummaryModelNameKey);
  if (!provider && !model) return std::nullopt;
  std::string text = localized("Summary model", "摘要模型") + ": ";
  if (provider && !provider->empty()) text += *provider + " · ";
  return text + model.value_or(unknownModel());
}

// Needs at least one of saved and spent; the missing one reads "unavailable". The "~" marks
// estimates: saved always carries it, spent only when flagged as estimated. Saved 12000, an
// estimated 1500 spent and a net of 10500 give "Saved ~12.0K · summary cost ~1.5K (estimated) ·
// net 10.5K".
std::optional<std::string> CompactionTimelineRow::savingsText() const {
  const auto saved = MessageTimelineEvent::compactionSavedTokens(message);
  const auto spent = MessageTimelineEvent::compactionSpentTokens(message);
  if (!saved && !spent) return std::nullopt;
  const auto net = MessageTimelineEvent::compactionNetTokens(message);
  const std::string unavailable = localized("unavailable", "不可用");
  const std::string savedPart = saved ? "~" + formatTokens(saved) : unavailable;
  std::string spentPart = unavailable;
  if (spent && MessageTimelineEvent::compactionSpentIsEstimated(message)) {
    spentPart = "~" + formatTokens(spent) + " (" + localized("estimated", "估算") + ")";
  } else if (spent) {
    spentPart = formatTokens(spent);
  }
  const std::string netPart = net ? formatTokens(net) : unavailable;
  return localized("Saved", "节省") + " " + savedPart + " · " + localized("summary cost", "摘要消耗") + " " +
         spentPart + " · " + localized("net", "净收益") + " " + netPart;
}

// Follows the order of the visible lines and ends with the explanation. The short reason title is
// not among the parts. The separator goes in only once the joined text has content.
std::string CompactionTimelineRow::accessibilitySummary() const {
  std::vector<std::string> parts{dateText(), modelText(), windowText(), estimateText()};
  if (auto text = summaryModelText()) parts.push_back(std::move(*text));
  if (auto text = savingsText()) parts.push_back(std::move(*text));
  parts.push_back(explanation(MessageTimelineEvent::compactionReason(message)));
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

AnyView CompactionTimelineRow::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  const Reason reason = MessageTimelineEvent::compactionReason(message);
  const Color secondary = theme->textSecondary();

  // The dot is 8 wide inside a column fixed at 10, and the line takes the height left below it.
  // The content's leading padding of 20 leaves that column free plus a gap of 10, so a wider
  // marker needs a larger padding there too.
  AnyView marker =
      VStack({Circle(theme->warning()).frame(8.0, 8.0).padding(EdgeInsets{4, 0, 0, 0}),
              isLast ? AnyView()
                     : Rectangle(theme->divider())
                           .frame(FlexibleFrame{.minWidth = 1, .maxWidth = 1, .maxHeight = infinity})
                           .padding(EdgeInsets{4, 0, 0, 0})},
             {.alignment = HorizontalAlignment::center, .spacing = 0})
          .frame(FlexibleFrame{.minWidth = 10, .maxWidth = 10, .maxHeight = infinity, .alignment = Alignment::top()});

  auto caption = [&](std::string text) {
    return Text(std::move(text)).font(typography::caption).foregroundColor(secondary);
  };
  // The model line is cut in the middle, which keeps both the provider in front and the end of the
  // model name readable. The optional lines are appended after these three, so their absence
  // leaves no gap.
  std::vector<AnyView> details{Text(modelText()).font(typography::captionMedium).lineLimit(1).truncationMode(TruncationMode::middle), caption(windowText()),
                               caption(estimateText())};
  if (auto text = summaryModelText()) details.push_back(caption(std::move(*text)).lineLimit(1).truncationMode(TruncationMode::middle));
  if (auto text = savingsText()) details.push_back(caption(std::move(*text)).fixedSize(false, true));

  AnyView content =
      VStack({HStack({Text(dateText()).font(typography::captionMedium), Spacer(0),
                      Text(reasonTitle(reason)).font(typography::caption2Medium).foregroundColor(theme->warning())},
                     {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8}),
              VStack(std::move(details), {.alignment = HorizontalAlignment::leading, .spacing = 4}),
              caption(explanation(reason)).fixedSize(false, true)},
             {.alignment = HorizontalAlignment::leading, .spacing = 7})
          .padding(EdgeInsets{0, 0, isLast ? 0.0 : 18.0, 0});

  // The marker column stands behind the row so its line runs the row's whole height (down to the
  // next row's dot, across the content's bottom spacing).
  return std::move(content)
      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})
      .padding(EdgeInsets{0, 10 + 10, 0, 0})
      .background(std::move(marker), Alignment::topLeading())
      .accessibilityElement(AccessibilityChildBehavior::combine)
      .accessibilityLabel(accessibilitySummary());
}

}  // namespace kivo::plugin_llm_context

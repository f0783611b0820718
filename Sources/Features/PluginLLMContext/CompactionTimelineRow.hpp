#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_llm_context {

// One context compaction in the popover's timeline: a warning dot with a line down to the next
// row's dot, the date and the reason, then the model and window, how far the prompt's estimate
// shrank, the summary model and what the summary cost against what it saved. Everything comes
// from the compaction row and its metadata. One accessibility element whose label joins the texts.
struct CompactionTimelineRow {
  provider_message::Message message;
  // The final row: no connecting line and no spacing below.
  bool isLast = false;

  using Reason = provider_message::MessageTimelineEvent::ContextCompactionReason;

  // Absent: "Unknown"; below 1000 the plain number; then one decimal with "K" or "M" (12.3K).
  static std::string formatTokens(std::optional<std::int64_t> tokens);
  static std::string reasonTitle(Reason reason);
  static std::string explanation(Reason reason);

  std::string dateText() const;
  std::string modelText() const;
  std::string windowText() const;
  std::string estimateText() const;
  std::optional<std::string> summaryModelText() const;
  std::optional<std::string> savingsText() const;
  std::string accessibilitySummary() const;

  bool operator==(const CompactionTimelineRow&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_llm_context

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "LLMContextFitting/ContextWindowUsage.hpp"

namespace kivo::ui_core {
class ViewContext;
}
namespace kivo::provider_message {
class MessageManaging;
}

namespace kivo::plugin_llm_context {

class ContextToolbarState;
class LLMContextProvider;

// What the context button says for a usage snapshot and a number of compactions.
struct ContextButtonLabel {
  enum class Tint { textSecondary, warning, red };

  // "13K/200K": the rounded-up estimate over the window; the window alone without an estimate;
  // "Context: Unknown" without a window.
  std::string text;
  // Monospaced digits, except for the no-window text.
  bool monospacedDigits = false;
  // Warning when compactions happened; else by the estimate against the input budget (red from
  // 90 %, warning from 75 %).
  Tint tint = Tint::textSecondary;
  std::string tooltip;

  static ContextButtonLabel make(const std::optional<llm_context_fitting::ContextWindowUsageSnapshot>& usage,
                                 std::size_t compactionCount);
  bool operator==(const ContextButtonLabel&) const = default;
};

// The button's face for a label and a number of compactions: the symbol, the text, the warning dot
// with the count when there were compactions, on a rounded fill of the secondary text colour.
struct ContextButtonFace {
  ContextButtonLabel label;
  std::size_t compactionCount = 0;
  bool operator==(const ContextButtonFace&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The window of a snapshot: the declared one, else the fallback window when one is used.
std::optional<std::int64_t> contextWindow(const llm_context_fitting::ContextWindowUsageSnapshot& usage);
// The window in short, with "*" when it is the fallback ("32K*").
std::string contextWindowText(const llm_context_fitting::ContextWindowUsageSnapshot& usage, std::int64_t window);

// The context-usage button at the leading end of the chat toolbar. While shown it follows the
// plugin's toolbar state; every change (a selection, a message added to the selected conversation,
// any LLM-manager event) reloads its figures after a 150 ms quiet period, so a burst of changes
// costs one reload.
struct ContextToolbarView {
  std::shared_ptr<ContextToolbarState> state;
  std::shared_ptr<LLMContextProvider> provider;
  std::shared_ptr<provider_message::MessageManaging> messages;

  static constexpr std::chrono::milliseconds refreshDelay{150};

  bool operator==(const ContextToolbarView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_llm_context

#pragma once
// The ask-user section of the chat column: the card of the selected conversation's pending
// question, answered by a tap on an option or by sending a text.

#include <memory>

#include "KivoUICore/AnyView.hpp"
#include "PluginAskUser/AskUserChatViewModel.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_ask_user {

// The placeholder key of the free-text field in this plugin's string table.
inline constexpr const char* askUserFreeTextPlaceholderKey = "Type your answer…";

// The section: the card, padded 10 × 8, while the view model's question belongs to the selected
// conversation; nothing otherwise. Each question gets a card of its own identity, so a new one
// starts empty and unlocked.
struct AskUserChatSectionView {
  std::shared_ptr<AskUserChatViewModel> model;
  bool operator==(const AskUserChatSectionView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The card: the question under a question-mark symbol, then one button per option or a text
// field with a send button. The first accepted answer locks every control and marks the chosen
// option; the card keeps its answer in view state for as long as it lives.
struct AskUserPendingView {
  AskUserPendingInteraction interaction;
  bool operator==(const AskUserPendingView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_ask_user

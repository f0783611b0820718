#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderConversation/ConversationSummary.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_conversation_manager {

class ConversationStoreSettingsViewModel;

// The read-only conversations settings page: the total count (with a popover that writes it in the
// locale's grouping), the chart of conversations per recent day with its peak, the stored
// conversations newest first (a further page loads when the last row comes on screen) beside the
// picked conversation's detail. It tells the model when it comes on screen and leaves it; the only
// state it writes is the selection.
struct ConversationStoreSettingsView {
  std::shared_ptr<ConversationStoreSettingsViewModel> viewModel;
  bool operator==(const ConversationStoreSettingsView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The picked conversation, read-only: overview, identity and dates, routing, and its latest messages;
// the copy buttons put one value on the pasteboard.
struct ConversationDetailPane {
  provider_conversation::ConversationSummary conversation;
  std::vector<provider_message::Message> messages;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// "1 message", "%lld messages", or "Loading…" before the count is known.
std::string conversationMessageCountLabel(std::optional<std::int64_t> count);

}  // namespace kivo::plugin_conversation_manager

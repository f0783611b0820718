#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderConversation/ConversationDailyCountSeries.hpp"
#include "ProviderConversation/ConversationEvent.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"
#include "ProviderConversation/ConversationSummary.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageChange.hpp"
#include "ProviderMessage/MessageObserverHandles.hpp"

namespace kivo::plugin_conversation_manager {

// What the conversation store's settings model and observer need of the rest of the system; the
// conversation manager provides it. Main actor only. The asynchronous requirements report no
// errors: failures below arrive as an empty page, no summary, 0 or a series without points.
class ConversationStoreCapability {
 public:
  virtual ~ConversationStoreCapability() = default;

  // The conversation the conversation manager has selected.
  virtual std::optional<platform::foundation::UUID> activeConversationID() const = 0;
  // At most `limit` summaries in the store's newest-first order, after the cursor when one is given.
  virtual platform::async::Task<std::vector<provider_conversation::ConversationSummary>> loadConversationPage(
      int limit, std::optional<platform::foundation::Date> afterLastMessageAt,
      std::optional<platform::foundation::UUID> afterID, bool includeChildConversations) = 0;
  virtual platform::async::Task<std::optional<provider_conversation::ConversationSummary>> conversationSummary(
      platform::foundation::UUID id) = 0;
  // All stored conversations, child conversations included.
  virtual platform::async::Task<std::int64_t> conversationCount() = 0;
  // One point per day of the last `days` days, today last, without child conversations.
  virtual platform::async::Task<provider_conversation::ConversationDailyCountSeries> dailyConversationCounts(
      int days) = 0;
  // Oldest first; empty without a message manager.
  virtual platform::async::Task<std::vector<provider_message::Message>> loadConversationMessages(
      platform::foundation::UUID conversationID) = 0;
  // 0 without a message manager.
  virtual std::int64_t conversationMessageCount(platform::foundation::UUID conversationID) = 0;
  // Keep the handle for as long as the events are wanted.
  virtual std::shared_ptr<provider_conversation::ConversationObserverHandle> observeConversations(
      std::function<void(const provider_conversation::ConversationEvent&)> observer) = 0;
  // The changes of the message manager current at the call; a handle that does nothing without one.
  virtual std::shared_ptr<provider_message::MessageChangeObserverHandle> observeMessageChanges(
      std::function<void(const provider_message::MessageChange&)> observer) = 0;
};

}  // namespace kivo::plugin_conversation_manager

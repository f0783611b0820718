#pragma once

#include <memory>

#include "PluginConversationManager/ConversationStoreCapability.hpp"

namespace kivo::plugin_conversation_manager {

class ConversationManager;

// The capability over the conversation manager (held strongly). Pages include what the manager's
// own pages give (a deletion under way is left out, top-level rows join its window). The message
// operations use the message manager in effect at each call (the kernel's current one, else the
// one found at boot), so a message store registered after the conversation manager booted is the
// one the page sees; without any: no messages, 0, and a change handle whose cancel does nothing.
class ConversationStoreCapabilityAdapter final : public ConversationStoreCapability {
 public:
  using UUID = platform::foundation::UUID;
  using Date = platform::foundation::Date;

  explicit ConversationStoreCapabilityAdapter(std::shared_ptr<ConversationManager> manager)
      : manager(std::move(manager)) {}

  std::optional<UUID> activeConversationID() const override;
  platform::async::Task<std::vector<provider_conversation::ConversationSummary>> loadConversationPage(
      int limit, std::optional<Date> afterLastMessageAt, std::optional<UUID> afterID,
      bool includeChildConversations) override;
  platform::async::Task<std::optional<provider_conversation::ConversationSummary>> conversationSummary(
      UUID id) override;
  platform::async::Task<std::int64_t> conversationCount() override;
  platform::async::Task<provider_conversation::ConversationDailyCountSeries> dailyConversationCounts(int days) override;
  platform::async::Task<std::vector<provider_message::Message>> loadConversationMessages(UUID conversationID) override;
  std::int64_t conversationMessageCount(UUID conversationID) override;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> observeConversations(
      std::function<void(const provider_conversation::ConversationEvent&)> observer) override;
  std::shared_ptr<provider_message::MessageChangeObserverHandle> observeMessageChanges(
      std::function<void(const provider_message::MessageChange&)> observer) override;

  const std::shared_ptr<ConversationManager> manager;
};

}  // namespace kivo::plugin_conversation_manager

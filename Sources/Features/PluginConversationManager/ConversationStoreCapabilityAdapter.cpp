/*
 * Forwards the capability's calls to the conversation manager, fixing the filters that the
 * interface leaves out. Message calls first ask that manager for its message manager and fall back
 * to an empty result when there is none. The adapter keeps no state besides the manager pointer,
 * so each call sees the manager's current state.
 */
#include "PluginConversationManager/ConversationStoreCapabilityAdapter.hpp"

#include "PluginConversationManager/ConversationManager.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::plugin_conversation_manager {

using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_conversation::ConversationSummary;

std::optional<UUID> ConversationStoreCapabilityAdapter::activeConversationID() const {
  return manager->selectedConversationID();
}

// Like the other coroutines here, this one reaches `manager` through `this`, so the adapter must
// outlive the returned task. The arguments are taken by value and stay valid across the
// suspension.
Task<std::vector<ConversationSummary>> ConversationStoreCapabilityAdapter::loadConversationPage(
    int limit, std::optional<Date> afterLastMessageAt, std::optional<UUID> afterID, bool includeChildConversations) {
  co_return co_await manager->fetchConversationPage(limit, afterLastMessageAt, afterID, includeChildConversations);
}

Task<std::optional<ConversationSummary>> ConversationStoreCapabilityAdapter::conversationSummary(UUID id) {
  co_return co_await manager->fetchConversation(id);
}

Task<std::int64_t> ConversationStoreCapabilityAdapter::conversationCount() {
  // An absent project path sets no project filter, and `true` brings child conversations into the
  // total.
  co_return co_await manager->conversationCount(std::optional<std::string>(), true);
}

Task<provider_conversation::ConversationDailyCountSeries> ConversationStoreCapabilityAdapter::dailyConversationCounts(
    int days) {
  // Child conversations are left out here, unlike in `conversationCount`, so the points of the
  // series need not add up to that total.
  co_return co_await manager->fetchDailyCountSeries(days, std::nullopt, false);
}

Task<std::vector<provider_message::Message>> ConversationStoreCapabilityAdapter::loadConversationMessages(
    UUID conversationID) {
  // The local stays in the coroutine frame until the snapshot has been awaited, so the whole call
  // works with the one message manager looked up here.
  auto messages = manager->messageManager();
  if (!messages) co_return std::vector<provider_message::Message>{};
  co_return co_await messages->messagesSnapshot(conversationID);
}

std::int64_t ConversationStoreCapabilityAdapter::conversationMessageCount(UUID conversationID) {
  auto messages = manager->messageManager();
  return messages ? messages->messageCount(conversationID) : 0;
}

std::shared_ptr<provider_conversation::ConversationObserverHandle>
ConversationStoreCapabilityAdapter::observeConversations(
    std::function<void(const provider_conversation::ConversationEvent&)> observer) {
  return manager->addConversationObserver(std::move(observer));
}

std::shared_ptr<provider_message::MessageChangeObserverHandle>
ConversationStoreCapabilityAdapter::observeMessageChanges(
    std::function<void(const provider_message::MessageChange&)> observer) {
  auto messages = manager->messageManager();
  // The caller gets a real handle rather than null, so it can keep and cancel it the same way in
  // both cases.
  if (!messages) return std::make_shared<provider_message::NoopMessageChangeObserverHandle>();
  return messages->addMessageChangeObserver(std::move(observer));
}

}  // namespace kivo::plugin_conversation_manager

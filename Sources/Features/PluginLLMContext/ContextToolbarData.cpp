/*
 * Loads the figures shown by a context button, with one coroutine for each figure. Each load for a
 * conversation awaits its source, asks accepts whether that conversation is still the selected
 * one, and then stores the result through publishIfChanged. Without an id, refreshUsage still asks
 * the provider, while the other loads publish an empty value at once.
 */
#include "PluginLLMContext/ContextToolbarData.hpp"

#include <algorithm>

#include "Platform/Async/Cancellation.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

namespace kivo::plugin_llm_context {

using platform::async::Task;
using provider_message::Message;
using provider_message::MessageTimelineEvent;

std::string kiloTokenCount(std::int64_t tokens) {
  // Written so that no count near the largest integer overflows: ceil(n / 1000) for n >= 1, and
  // (n + 999) / 1000 truncating toward zero for the rest.
  const std::int64_t thousands = tokens >= 1 ? (tokens - 1) / 1000 + 1 : (tokens + 999) / 1000;
  // 1 and 1000 both give "1K", 1001 gives "2K", and 0 gives "0K".
  return std::to_string(thousands) + "K";
}

// Has to be asked after the co_await, because the selection can move while a load is suspended.
// Two missing ids compare equal, so a load started with nothing selected is accepted while that is
// still so.
bool ContextToolbarData::accepts(const std::optional<UUID>& conversationID) const {
  return !platform::async::isCancelled() && conversationID == selectedConversationID_;
}

Task<void> ContextToolbarData::refreshUsage(std::optional<UUID> conversationID) {
  auto snapshot = co_await provider_->usageSnapshot(conversationID);
  if (!accepts(conversationID)) co_return;
  publishIfChanged(usage_, std::move(snapshot));
}

Task<void> ContextToolbarData::loadEvents(std::optional<UUID> conversationID) {
  if (!conversationID) {
    publishIfChanged(events_, std::vector<Message>{});
    co_return;
  }
  auto messages = co_await messages_->messagesSnapshot(*conversationID);
  if (!accepts(conversationID)) co_return;
  std::erase_if(messages, [](const Message& message) { return !MessageTimelineEvent::isActualContextCompaction(message); });
  // The id breaks ties between equal creation times. The order is then the same on each load, so
  // unchanged messages compare equal in publishIfChanged and announce nothing.
  std::sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id > b.id;
  });
  publishIfChanged(events_, std::move(messages));
}

Task<void> ContextToolbarData::loadHistory(std::optional<UUID> conversationID) {
  if (!conversationID) {
    publishIfChanged(history_, ContextUsageHistory::empty());
    co_return;
  }
  auto messages = co_await messages_->messagesSnapshot(*conversationID);
  if (!accepts(conversationID)) co_return;
  publishIfChanged(history_, ContextUsageHistory::fromMessages(std::move(messages)));
}

Task<void> ContextToolbarData::loadAuxiliaryEntries(std::optional<UUID> conversationID) {
  if (!conversationID) {
    publishIfChanged(auxiliaryEntries_, std::vector<provider_llm_context::LLMAuxiliaryUsageEntry>{});
    co_return;
  }
  std::vector<provider_llm_context::LLMAuxiliaryUsageEntry> entries;
  const auto ledger = provider_->auxiliaryUsage();
  // Without a ledger the list stays empty and is still published, which clears entries held from
  // before.
  if (ledger) {
    entries = co_await ledger->entries(*conversationID);
  }
  if (!accepts(conversationID)) co_return;
  publishIfChanged(auxiliaryEntries_, std::move(entries));
}

}  // namespace kivo::plugin_llm_context

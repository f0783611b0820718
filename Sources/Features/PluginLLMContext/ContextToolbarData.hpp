#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/ObservableObject.hpp"
#include "LLMContextFitting/ContextWindowUsage.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMContext/ContextUsageHistory.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_message {
class MessageManaging;
}

namespace kivo::plugin_llm_context {

class LLMContextProvider;

// Whole thousands rounded up, always with "K", so a small estimate never reads as zero.
std::string kiloTokenCount(std::int64_t tokens);

// The figures behind one context button and its popover, for the conversation the button follows.
// Every load is tied to the id it was started for: a result that arrives after the button moved
// to another conversation, or after the load's task was cancelled, is dropped. A write of a value
// equal to the one held does not announce a change. Main actor.
class ContextToolbarData final : public ui_core::ObservableObject {
 public:
  using UUID = platform::foundation::UUID;

  ContextToolbarData(std::shared_ptr<LLMContextProvider> provider,
                     std::shared_ptr<provider_message::MessageManaging> messages)
      : provider_(std::move(provider)), messages_(std::move(messages)) {}

  const std::optional<UUID>& selectedConversationID() const noexcept { return selectedConversationID_; }
  void setSelectedConversationID(std::optional<UUID> conversationID) {
    publishIfChanged(selectedConversationID_, std::move(conversationID));
  }
  const std::optional<llm_context_fitting::ContextWindowUsageSnapshot>& usage() const noexcept { return usage_; }
  const ContextUsageHistory& history() const noexcept { return history_; }
  // The conversation's actual compaction rows, newest first.
  const std::vector<provider_message::Message>& events() const noexcept { return events_; }
  const std::vector<provider_llm_context::LLMAuxiliaryUsageEntry>& auxiliaryEntries() const noexcept {
    return auxiliaryEntries_;
  }

  // The provider's snapshot for the id (with none: the window of the model that would be used).
  platform::async::Task<void> refreshUsage(std::optional<UUID> conversationID);
  platform::async::Task<void> loadEvents(std::optional<UUID> conversationID);
  platform::async::Task<void> loadHistory(std::optional<UUID> conversationID);
  // The provider's ledger entries; none without a ledger.
  platform::async::Task<void> loadAuxiliaryEntries(std::optional<UUID> conversationID);

 private:
  template <class T, class U>
  void publishIfChanged(T& field, U&& value) {
    if (field == value) return;
    publish(field, std::forward<U>(value));
  }
  bool accepts(const std::optional<UUID>& conversationID) const;

  std::shared_ptr<LLMContextProvider> provider_;
  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::optional<UUID> selectedConversationID_;
  std::optional<llm_context_fitting::ContextWindowUsageSnapshot> usage_;
  ContextUsageHistory history_;
  std::vector<provider_message::Message> events_;
  std::vector<provider_llm_context::LLMAuxiliaryUsageEntry> auxiliaryEntries_;
};

}  // namespace kivo::plugin_llm_context

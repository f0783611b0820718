#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"
#include "ProviderLLMManager/LLMManagerObserverHandle.hpp"

namespace kivo::provider_llm_manager {
class LLMManaging;
}  // namespace kivo::provider_llm_manager

namespace kivo::provider_conversation {
class ConversationManaging;
}

namespace kivo::plugin_llm_provider_minimax {

// Ends one observation of the quota capability; a second cancel() does nothing. Releasing a handle
// without cancelling it leaves the callback registered.
using MiniMaxQuotaObserverHandle = platform::observation::ObservationHandle;

// Which provider the user works with now (the effective provider id), and a call whenever it
// changes.
class MiniMaxQuotaCapability {
 public:
  using Callback = std::function<void(const std::optional<std::string>& providerID)>;

  virtual ~MiniMaxQuotaCapability() = default;
  virtual std::optional<std::string> effectiveProviderID() const = 0;
  // Not called now, only on later changes.
  [[nodiscard]] virtual std::shared_ptr<MiniMaxQuotaObserverHandle> observe(Callback callback) = 0;
};

// The capability over the LLM manager and, when there is one, the conversation manager. The
// effective provider is that of the selected conversation's model when it has a route, else that of
// the manager's selected model when it has one, else the manager's selected provider id. It is
// worked out again on every LLM-manager event, on the conversation events created, selected,
// deleted, updated, providerChanged and listChanged, and when the selected conversation changes
// (once per change: the `selected` event that follows the selection observers' call for the same
// selection is skipped); observers are called only when it differs from the last value.
//
// Main actor only; callbacks run inside the event delivery. Once stopped it cannot start again.
class MiniMaxQuotaCapabilityAdapter final : public MiniMaxQuotaCapability,
                                            public std::enable_shared_from_this<MiniMaxQuotaCapabilityAdapter> {
 public:
  // Works out the current provider, then starts the observations.
  static std::shared_ptr<MiniMaxQuotaCapabilityAdapter> make(
      std::shared_ptr<provider_llm_manager::LLMManaging> llmManager,
      std::shared_ptr<provider_conversation::ConversationManaging> conversations);

  std::optional<std::string> effectiveProviderID() const override { return cachedProviderID_; }
  std::shared_ptr<MiniMaxQuotaObserverHandle> observe(Callback callback) override;
  // Ends the three observations and drops every callback; the last value stays.
  void stop();

  std::optional<std::string> resolveEffectiveProviderID() const;
  void refreshEffectiveProvider();

  // Use make(); public for make_shared.
  MiniMaxQuotaCapabilityAdapter(std::shared_ptr<provider_llm_manager::LLMManaging> llmManager,
                                std::shared_ptr<provider_conversation::ConversationManaging> conversations);

 private:
  void startObservations();

  const std::shared_ptr<provider_llm_manager::LLMManaging> llmManager_;
  const std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_llm_manager::LLMManagerObserverHandle> managerHandle_;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> conversationHandle_;
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> selectionHandle_;
  std::map<std::uint64_t, Callback> observers_;
  std::uint64_t nextObserverKey_ = 0;
  std::optional<std::string> cachedProviderID_;
  // The selection the selection observer last worked the provider out for, until the next event:
  // the conversation event `selected` that follows it for the same selection changes nothing, nor
  // does the `created` event that follows a new conversation's selection.
  std::optional<std::optional<platform::foundation::UUID>> selectionJustHandled_;
};

}  // namespace kivo::plugin_llm_provider_minimax

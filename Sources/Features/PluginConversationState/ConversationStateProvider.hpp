#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/RecencyOrder.hpp"
#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderConversationState/ConversationStateProviding.hpp"

namespace kivo::plugin_conversation_state {

// The in-memory conversation-state service. Its observers merge their changes into the current
// snapshot with update(); every store announces `updated`, also when nothing changed. A stored
// snapshot keeps an activity only while its loop is running or suspended, except `sending`, which
// is kept whatever the loop state. A snapshot at rest (its loop neither running nor suspended, no
// activity, no running job, no approval asked for) reads as the idle snapshot does after a restart
// once keptRestingSnapshots newer ones are at rest: it is dropped then and `removed` announced.
// Main actor only; callbacks run inside the operation that caused them, after the table change they
// announce.
class ConversationStateProvider final : public provider_conversation_state::ConversationStateProviding,
                                        public logging_kit::SuperLog<ConversationStateProvider> {
 public:
  using Snapshot = provider_conversation_state::ConversationStateSnapshot;
  using ToolState = provider_conversation_state::ConversationToolState;
  using AuthorizationState = provider_conversation_state::ConversationAuthorizationState;
  using Activity = provider_conversation_state::ConversationActivity;
  using JobActivity = provider_conversation_state::ConversationJobActivity;
  using AgentLoopState = provider_agent_loop::AgentLoopState;

  static std::string emoji() { return "📋"; }

  // The fields to change; an absent field keeps its current value. A clear flag wins over a value
  // given for the same field. The turn id can be set or replaced, never cleared.
  struct Update {
    std::optional<UUID> turnID{};
    std::optional<AgentLoopState> agentLoopState{};
    std::optional<ToolState> toolState{};
    std::optional<AuthorizationState> authorizationState{};
    std::optional<Activity> activity{};
    std::optional<JobActivity> jobActivity{};
    bool clearActivity = false;
    std::optional<std::string> lastError{};
    bool clearLastError = false;
  };

  Snapshot snapshot(UUID conversationID) const override;
  States states() const override { return states_; }
  [[nodiscard]] std::shared_ptr<provider_conversation_state::ConversationStateObserverHandle> addObserver(
      Observer observer) override;

  void update(UUID conversationID, const Update& change);
  // Drops the conversation's snapshot and announces `removed`; nothing happens without one.
  void removeState(UUID conversationID);

  static constexpr std::size_t keptRestingSnapshots = 64;

 private:
  void store(Snapshot snapshot);
  static bool atRest(const Snapshot& snapshot) noexcept;

  States states_;
  // The stored snapshots at rest, by their latest store.
  platform::foundation::RecencyOrder<UUID> resting_;
  platform::observation::ObserverMap<provider_conversation_state::ConversationStateEvent> observers_;
};

}  // namespace kivo::plugin_conversation_state

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderAgentLoop/AgentLoopFailure.hpp"
#include "ProviderAgentLoop/AgentLoopOutcome.hpp"
#include "ProviderAgentLoop/AgentLoopRetryLifecycleEvent.hpp"
#include "ProviderAgentLoop/AgentLoopState.hpp"

namespace kivo::provider_agent_loop {
class AgentLoopProviding;
}
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_message {
class MessageManaging;
struct Message;
}  // namespace kivo::provider_message

namespace kivo::plugin_agent_loop_retry {

using platform::foundation::UUID;

// What the retry coordinator hears of the agent loop.
struct AgentLoopRetryEvent {
  enum class Kind { started, failed, settled, progressReceived };
  Kind kind;
  UUID conversationID;
  std::optional<UUID> turnID;  // started and failed
};

using AgentLoopRetryObserverHandle = platform::observation::ObservationHandle;

// The agent loop and the conversations as the coordinator uses them.
class AgentLoopRetryCapability {
 public:
  virtual ~AgentLoopRetryCapability() = default;
  virtual std::shared_ptr<AgentLoopRetryObserverHandle> observeEvents(
      std::function<void(const AgentLoopRetryEvent&)>) = 0;
  virtual std::shared_ptr<AgentLoopRetryObserverHandle> observeConversationDeletions(std::function<void(UUID)>) = 0;
  virtual std::optional<provider_agent_loop::AgentLoopFailure> lastFailure(UUID conversationID) const = 0;
  virtual provider_agent_loop::AgentLoopState loopState(UUID conversationID) const = 0;
  virtual bool conversationExists(UUID conversationID) const = 0;
  virtual platform::async::Task<provider_agent_loop::AgentLoopOutcome> retryFailedTurn(UUID conversationID,
                                                                                       UUID turnID) = 0;
};

// Where the status rows go.
class AgentLoopRetryMessageCapability {
 public:
  virtual ~AgentLoopRetryMessageCapability() = default;
  virtual void append(provider_message::Message message, UUID conversationID) = 0;
};

// Over the agent-loop contract (events mapped: started, tool calls and answers as progress, completed
// and cancelled as settled, failed; suspensions ignored) and an optional conversation manager
// (without one every conversation exists and no deletion is reported).
class AgentLoopRetryCapabilityAdapter final : public AgentLoopRetryCapability {
 public:
  AgentLoopRetryCapabilityAdapter(std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop,
                                  std::shared_ptr<provider_conversation::ConversationManaging> conversations);
  std::shared_ptr<AgentLoopRetryObserverHandle> observeEvents(std::function<void(const AgentLoopRetryEvent&)>) override;
  std::shared_ptr<AgentLoopRetryObserverHandle> observeConversationDeletions(std::function<void(UUID)>) override;
  std::optional<provider_agent_loop::AgentLoopFailure> lastFailure(UUID conversationID) const override;
  provider_agent_loop::AgentLoopState loopState(UUID conversationID) const override;
  bool conversationExists(UUID conversationID) const override;
  platform::async::Task<provider_agent_loop::AgentLoopOutcome> retryFailedTurn(UUID conversationID,
                                                                               UUID turnID) override;

 private:
  std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
};

class AgentLoopRetryMessageCapabilityAdapter final : public AgentLoopRetryMessageCapability {
 public:
  explicit AgentLoopRetryMessageCapabilityAdapter(std::shared_ptr<provider_message::MessageManaging> messages)
      : messages_(std::move(messages)) {}
  void append(provider_message::Message message, UUID conversationID) override;

 private:
  std::shared_ptr<provider_message::MessageManaging> messages_;
};

// Retries turns that failed for a transient reason (network, time-out, rate limit, server error,
// broken stream, undecodable or empty answer): one status row per attempt, a wait (cancellable),
// then a new turn through retryFailedTurn. The wait is the one the failure asked for (at most
// maxRetryDelaySeconds), else the back-off of retryBaseDelaySeconds × 2^(attempt − 1) × [0.5, 1).
// At most `maxAttempts` in a row without progress; giving up after them is logged as an error.
// Main actor only. Made with make().
class AgentLoopRetryCoordinator final : public std::enable_shared_from_this<AgentLoopRetryCoordinator> {
 public:
  using Sleeper = std::function<platform::async::Task<void>(double seconds)>;
  using LifecycleCallback = std::function<void(const provider_agent_loop::AgentLoopRetryLifecycleEvent&)>;
  static constexpr const char* statusFormat = "Retrying (%lld/%lld): %@";
  // A server's Retry-After beyond this is waited for this long.
  static constexpr double maxRetryDelaySeconds = 60;
  // The back-off of a failure that asked for no wait: 0.5–1 s before the first retry, 1–2 s, 2–4 s.
  static constexpr double retryBaseDelaySeconds = 1;

  struct RetryState {
    std::int64_t attempts = 0;
    UUID failedTurnID;
    bool retryStartPending = false;
    bool retryLaunchInFlight = false;
    platform::async::TaskHandle<void> retryTask;
  };

  static std::shared_ptr<AgentLoopRetryCoordinator> make(std::shared_ptr<AgentLoopRetryCapability> loop,
                                                         std::shared_ptr<AgentLoopRetryMessageCapability> messages,
                                                         std::int64_t maxAttempts, Sleeper sleeper,
                                                         LifecycleCallback onLifecycleEvent);

  void handle(const AgentLoopRetryEvent& event);
  bool isRetrying(UUID conversationID) const { return states_.contains(conversationID); }
  void cancelRetry(UUID conversationID);
  void stop();

  // The status text of an attempt: the format (translated when a translation exists) filled with
  // the attempt, the limit and the reason.
  static std::string statusText(std::int64_t attempt, std::int64_t maxAttempts, const std::string& reason);

 private:
  AgentLoopRetryCoordinator() = default;
  void scheduleAfterFailure(UUID conversationID, UUID turnID);
  bool isStillValid(UUID conversationID, UUID turnID, std::int64_t attempt) const;
  platform::async::Task<void> retry(UUID conversationID, UUID turnID, std::int64_t attempt,
                                    provider_agent_loop::AgentLoopFailure failure);
  provider_message::Message statusRow(UUID conversationID, UUID turnID, std::int64_t attempt,
                                      const provider_agent_loop::AgentLoopFailure& failure) const;
  void emit(provider_agent_loop::AgentLoopRetryLifecycleEvent event) const;

  std::shared_ptr<AgentLoopRetryCapability> loop_;
  std::shared_ptr<AgentLoopRetryMessageCapability> messages_;
  std::int64_t maxAttempts_ = 0;
  Sleeper sleeper_;
  LifecycleCallback onLifecycleEvent_;
  std::shared_ptr<AgentLoopRetryObserverHandle> observerHandle_;
  std::shared_ptr<AgentLoopRetryObserverHandle> deletionObserverHandle_;
  std::unordered_map<UUID, RetryState> states_;
};

}  // namespace kivo::plugin_agent_loop_retry
